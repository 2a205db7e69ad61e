/*
 * Parses a result document and copies what the reports need out of the tree into a result_record.
 * The plain part is one pass over the root's children, which gives each result its texts and
 * variant parts. With with_compared, read_compared also fills the compared values and the first
 * snapshot's path, and add_snapshot_crcs gathers the snapshot CRCs of each result. Both walk the
 * tree in document order, but they differ in where they accept a snapshot folder.
 */
#include "results/result_record.hpp"

#include "common/platform.hpp"
#include "common/strings.hpp"
#include "common/xml.hpp"
#include "results/result_schema.hpp"

namespace {

// The variant parts a result document's root and its "devices" element name.
variant_parts parts_of(const xmlNode* root, const xmlNode* devices) {
    variant_parts parts;
    auto add = [&parts](variant_part_kind kind, const text& name, const text& value) {
        parts.push_back({kind, name.value_or(""), value.value_or("")});
    };
    if (const text bios = get_attribute(root, result_schema::k_bios)) {
        add(variant_part_kind::bios, std::nullopt, bios);
    }
    if (const text ramsize = get_attribute(root, result_schema::k_ramsize)) {
        add(variant_part_kind::ramsize, std::nullopt, ramsize);
    }
    const text dipswitch = get_attribute(root, result_schema::k_dipswitch);
    const text dipvalue = get_attribute(root, result_schema::k_dipvalue);
    // A switch without its value, or a value without its switch, adds no part; the configuration
    // below follows the same rule.
    if (dipswitch && dipvalue) {
        add(variant_part_kind::dipswitch, dipswitch, dipvalue);
    }
    const text configuration = get_attribute(root, result_schema::k_configuration);
    const text confsetting = get_attribute(root, result_schema::k_confsetting);
    if (configuration && confsetting) {
        add(variant_part_kind::configuration, configuration, confsetting);
    }
    // Null when no "devices" element came before the result. Otherwise its attributes go in first,
    // each name being an option, and the "option" children follow.
    if (devices != nullptr) {
        for (const xmlAttr* a = devices->properties; a != nullptr; a = a->next) {
            add(variant_part_kind::device, std::string(from_xml(a->name)), attribute_value(a));
        }
        // Options whose names are not attribute names, in the form the runner writes them.
        for (const xmlNode* option = devices->children; option != nullptr; option = option->next) {
            if (is_element(option, result_schema::k_option)) {
                add(variant_part_kind::device, get_attribute(option, result_schema::k_name),
                    get_attribute(option, result_schema::k_value));
            }
        }
    }
    // Presence alone counts; the attribute's value is dropped.
    if (get_attribute(root, result_schema::k_autosave)) {
        add(variant_part_kind::autosave, std::nullopt, std::nullopt);
    }
    return parts;
}

// The first "file" element at any depth below the node, in document order.
const xmlNode* first_file_below(const xmlNode* node) {
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (is_element(child, result_schema::k_file)) {
            return child;
        }
        // Going down into a child before moving to its next sibling is what makes the first match
        // the first in document order.
        if (const xmlNode* found = first_file_below(child)) {
            return found;
        }
    }
    return nullptr;
}

// The compared values, each the attribute of the first node its path selects: "/output",
// "/output/result", and "/output/result/dir[@name='snap']//file" for the snapshot, found by
// walking the tree in document order.
void read_compared(xmlDoc* doc, result_record& record) {
    const xmlNode* root = xmlDocGetRootElement(doc);
    const xmlNode* output = is_element(root, result_schema::k_output) ? root : nullptr;
    const xmlNode* result = nullptr;
    const xmlNode* snapshot = nullptr;
    // The search for a snapshot goes on past the first result until one has a file. So the exit
    // code, time limit and standard error come from the first result, while the image CRC may come
    // from a later one.
    for (const xmlNode* r = output != nullptr ? output->children : nullptr;
         r != nullptr && snapshot == nullptr; r = r->next) {
        if (!is_element(r, result_schema::k_result)) {
            continue;
        }
        if (result == nullptr) {
            result = r;
        }
        for (const xmlNode* dir = r->children; dir != nullptr && snapshot == nullptr;
             dir = dir->next) {
            // Only a "snap" folder directly below the result counts here, unlike in
            // add_snapshot_crcs, which takes one at any depth.
            if (is_element(dir, result_schema::k_dir) &&
                get_attribute(dir, result_schema::k_name) == result_schema::k_snapshot_folder) {
                snapshot = first_file_below(dir);
            }
        }
    }
    // The nodes may be null here, when their path selected nothing. The assignments run all the
    // same, so every key is in the map after this function.
    record.compared[result_schema::k_name] = get_attribute(output, result_schema::k_name);
    record.compared[result_schema::k_sourcefile] =
        get_attribute(output, result_schema::k_sourcefile);
    record.compared[result_schema::k_exitcode] = get_attribute(result, result_schema::k_exitcode);
    record.compared[result_schema::k_timeout] = get_attribute(result, result_schema::k_timeout);
    record.compared[result_schema::k_stderr] = get_attribute(result, result_schema::k_stderr);
    record.compared[result_schema::k_png_crc] = get_attribute(snapshot, result_schema::k_png_crc);
    if (snapshot != nullptr) {
        std::string path = get_attribute(snapshot, result_schema::k_name).value_or("");
        // Builds the path from the file upwards: "0000.png", then "m/0000.png", then
        // "snap/m/0000.png", with the platform's separator. The climb ends at the result, the
        // first parent that is no "dir".
        for (const xmlNode* dir = snapshot->parent; is_element(dir, result_schema::k_dir);
             dir = dir->parent) {
            path = get_attribute(dir, result_schema::k_name).value_or("") + platform::k_separator +
                   path;
        }
        record.snapshot_path = path;
    }
}

// The CRCs of the files below the result's snapshot folders, in document order.
enum class folder_kind { other, snapshots };

// Appends to crcs while walking down; kind tells whether a snapshot folder has been entered. Once
// it has, everything deeper counts: in "snap/m/0000.png" the folder "m" inherits the state from
// "snap". Files outside such a folder are passed over.
void add_snapshot_crcs(const xmlNode* node, folder_kind kind, std::vector<std::string>& crcs) {
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (is_element(child, result_schema::k_dir)) {
            const bool snapshots =
                kind == folder_kind::snapshots ||
                get_attribute(child, result_schema::k_name) == result_schema::k_snapshot_folder;
            add_snapshot_crcs(child, snapshots ? folder_kind::snapshots : folder_kind::other, crcs);
        } else if (kind == folder_kind::snapshots && is_element(child, result_schema::k_file)) {
            text crc = get_attribute(child, result_schema::k_png_crc);
            if (!crc) {
                crc = get_attribute(child, result_schema::k_crc);
            }
            // A file with neither CRC still adds an empty entry, so there is one entry per
            // snapshot file and positions stay comparable between two results.
            crcs.push_back(crc.value_or(""));
        }
    }
}

}  // namespace

expected<result_record> read_result_record(const std::string& path, record_reading reading) {
    const expected<xml_doc> doc = read_xml_file(path, 0, "UTF-8");
    if (!doc) {
        // A document that cannot be opened is told by the system's reason, not taken for
        // one that does not parse.
        if (const expected<platform::fd> opened = platform::open_for_reading(path); !opened) {
            return opened.failed();
        }
        return fail("could not parse '" + path + "'");
    }
    // A plain read leaves compared, snapshot_path and the snapshot CRCs empty, so a caller that
    // needs any of them must ask for with_compared.
    const bool for_comparison = reading == record_reading::with_compared;
    result_record record;
    record.path = path;
    record.file_name = get_filename(path).value_or(path);
    if (for_comparison) {
        read_compared(doc->get(), record);
    }
    // This is the first top-level node, which need not be the root element that read_compared
    // uses: a comment ahead of the root would be taken here.
    const xmlNode* root = (*doc)->children;
    if (root == nullptr) {
        return record;
    }
    record.name = get_attribute(root, result_schema::k_name);
    record.sourcefile = get_attribute(root, result_schema::k_sourcefile);
    const xmlNode* devices = nullptr;
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (is_element(child, result_schema::k_devices)) {
            // Remembered for the results that follow, so the order of the children matters: a
            // result standing before "devices" gets the root's parts alone.
            devices = child;
        } else if (is_element(child, result_schema::k_result)) {
            // The values are matched to the fields of result_entry by position. The first four
            // have the same type, so swapping two of them would still compile.
            record.results.push_back({get_attribute(child, result_schema::k_exitcode),
                                      get_attribute(child, result_schema::k_stdout),
                                      get_attribute(child, result_schema::k_stderr),
                                      get_attribute(child, result_schema::k_timeout),
                                      parts_of(root, devices),
                                      {}});
            if (for_comparison) {
                add_snapshot_crcs(child, folder_kind::other, record.results.back().snapshot_crcs);
            }
        }
    }
    return record;
}

std::string run_name_of(const std::string& file_name) {
    // Cuts at the last ".xml": "run.2.xml" gives "run.2", and a name without it comes back whole.
    const std::size_t at = file_name.rfind(".xml");
    return at == std::string::npos ? file_name : file_name.substr(0, at);
}
