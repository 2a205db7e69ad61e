/*
 * Parses one result document and turns it into a record. The root's children are walked once, in
 * document order, and each result takes the root's settings together with the devices element met
 * last before it. When a comparison asks for them, further values are first picked out by XPath,
 * independently of that walk. The record keeps strings of its own, so it outlives the parsed
 * document.
 */
#include "result_record.hpp"

#include "platform.hpp"
#include "strings.hpp"
#include "xml.hpp"

namespace {

// The variant parts a result document's root and its "devices" element name.
variant_parts parts_of(const xmlNode* root, const xmlNode* devices) {
    variant_parts parts;
    // A missing name or value becomes an empty string, so a part holds plain strings for both.
    auto add = [&parts](variant_part_kind kind, const text& name, const text& value) {
        parts.push_back({kind, name.value_or(""), value.value_or("")});
    };
    if (const text bios = get_attribute(root, "bios")) {
        add(variant_part_kind::bios, std::nullopt, bios);
    }
    if (const text ramsize = get_attribute(root, "ramsize")) {
        add(variant_part_kind::ramsize, std::nullopt, ramsize);
    }
    const text dipswitch = get_attribute(root, "dipswitch");
    const text dipvalue = get_attribute(root, "dipvalue");
    // Name and value count only as a pair: with one of them missing, no part is added.
    if (dipswitch && dipvalue) {
        add(variant_part_kind::dipswitch, dipswitch, dipvalue);
    }
    const text configuration = get_attribute(root, "configuration");
    const text confsetting = get_attribute(root, "confsetting");
    if (configuration && confsetting) {
        add(variant_part_kind::configuration, configuration, confsetting);
    }
    if (devices != nullptr) {
        for (const xmlAttr* a = devices->properties; a != nullptr; a = a->next) {
            add(variant_part_kind::device, std::string(from_xml(a->name)), attribute_value(a));
        }
        // Options whose names are not attribute names, in the form the runner writes them.
        for (const xmlNode* option = devices->children; option != nullptr; option = option->next) {
            if (is_element(option, "option")) {
                add(variant_part_kind::device, get_attribute(option, "name"),
                    get_attribute(option, "value"));
            }
        }
    }
    if (get_attribute(root, "autosave")) {
        add(variant_part_kind::autosave, std::nullopt, std::nullopt);
    }
    return parts;
}

const xmlNode* first_node(xmlXPathContext* context, const char* expression) {
    const xpath_object result(xmlXPathEvalExpression(to_xml(expression), context));
    // libxml2 can report no match as a null node set or as one without nodes; both give null here.
    if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr ||
        result->nodesetval->nodeNr == 0) {
        return nullptr;
    }
    // The node belongs to the document, not to the XPath result, so it stays valid after that
    // result is freed.
    return result->nodesetval->nodeTab[0];
}

// The compared values, each the attribute of the first node its expression selects.
void read_compared(xmlDoc* doc, result_record& record) {
    const xpath_context context(xmlXPathNewContext(doc));
    if (!context) {
        return;
    }
    const xmlNode* output = first_node(context.get(), "/output");
    const xmlNode* result = first_node(context.get(), "/output/result");
    const xmlNode* snapshot = first_node(context.get(), "/output/result/dir[@name='snap']//file");
    // Each key is set even when its attribute is absent, unlike in a record read without
    // comparison, whose map stays empty.
    record.compared["name"] = get_attribute(output, "name");
    record.compared["sourcefile"] = get_attribute(output, "sourcefile");
    record.compared["exitcode"] = get_attribute(result, "exitcode");
    record.compared["timeout"] = get_attribute(result, "timeout");
    record.compared["stderr"] = get_attribute(result, "stderr");
    record.compared["png_crc"] = get_attribute(snapshot, "png_crc");
    if (snapshot != nullptr) {
        std::string path = get_attribute(snapshot, "name").value_or("");
        // Climbs from the file outwards, putting each folder's name in front, and stops at the
        // first parent that is no "dir": with '/' as separator, "0000.png" becomes "m/0000.png",
        // then "snap/m/0000.png".
        for (const xmlNode* dir = snapshot->parent; is_element(dir, "dir"); dir = dir->parent) {
            path = get_attribute(dir, "name").value_or("") + platform::k_separator + path;
        }
        record.snapshot_path = path;
    }
}

}  // namespace

std::optional<result_record> read_result_record(const std::string& path, bool for_comparison) {
    const xml_doc doc = read_xml_file(path, 0, "UTF-8");
    if (!doc) {
        return std::nullopt;
    }
    result_record record;
    record.path = path;
    record.file_name = get_filename(path).value_or(path);
    if (for_comparison) {
        read_compared(doc.get(), record);
    }
    const xmlNode* root = doc->children;
    // A document without a node still gives a record, with its path and file name but no results.
    if (root == nullptr) {
        return record;
    }
    record.name = get_attribute(root, "name");
    record.sourcefile = get_attribute(root, "sourcefile");
    const xmlNode* devices = nullptr;
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (is_element(child, "devices")) {
            // A later "devices" element replaces the earlier one for the results after it; a
            // result ahead of the first gets no device parts.
            devices = child;
        } else if (is_element(child, "result")) {
            record.results.push_back({get_attribute(child, "exitcode"),
                                      get_attribute(child, "stdout"),
                                      get_attribute(child, "stderr"),
                                      get_attribute(child, "timeout"), parts_of(root, devices)});
        }
    }
    return record;
}

std::string run_name_of(const std::string& file_name) {
    // The last ".xml" goes with all that follows it: "a.xml.xml" gives "a.xml" and "a.xml.bak"
    // gives "a".
    const std::size_t at = file_name.rfind(".xml");
    return at == std::string::npos ? file_name : file_name.substr(0, at);
}
