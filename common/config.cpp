/*
 * Reads settings from XML, by way of libxml2, into the variables a table points to, and builds the
 * text of such a file. A document from load_config or config_from_text goes to read_config, which
 * finds the section and visits the table's rows with option_reader; the type of a row's target
 * decides how the text is converted. An option the section lacks leaves its target untouched, so
 * defaults must be set beforehand.
 */
#include "common/config.hpp"

#include <algorithm>
#include <cstdio>

#include "common/platform.hpp"

namespace {

// Sets one variable of the table from the option of the same name, when the section has it.
struct option_reader {
    const xmlNode* section;
    const char* name;
    notes& messages;

    void operator()(int* target) const {
        growable_string value;
        // An option that is there but not set keeps the default, just like a missing one.
        if (find_option(section, name, value, messages) && is_set(value)) {
            *target = to_int(*value);
        }
    }
    void operator()(flag* target) const { (*this)(&target->value); }
    void operator()(const whole_target& target) const {
        growable_string value;
        if (!find_option(section, name, value, messages) || !is_set(value)) {
            return;
        }
        const std::string& given = *value;
        // Nine digits at most keep std::stoi within an int, as 999999999 is below 2147483647.
        // Signs, blanks and fractions fail the digit test.
        const bool digits =
            given.size() <= 9 && given.find_first_not_of("0123456789") == std::string::npos;
        // The -1 stands for text that is no number and is refused by the range test, provided
        // `least` is 0 or more. With a range of 1 to 50, "12" is stored, while "60" and "1x" are
        // refused.
        const int number = digits ? std::stoi(given) : -1;
        if (number < target.least || number > target.most) {
            *target.refused = "'" + std::string(name) + "' must be a whole number of " +
                              target.unit + " from " + std::to_string(target.least) + " to " +
                              std::to_string(target.most) + ", not '" + given + "'";
            // The old value stays and read_config still succeeds; the refusal is known only from
            // the text in `refused`.
            return;
        }
        *target.value = number;
        // A good value wipes the refusal of an earlier reading into the same target.
        target.refused->clear();
    }
    void operator()(growable_string* target) const {
        growable_string value;
        // Unlike the numbers, a text is replaced even when the option has no value, so a section
        // can empty a default.
        if (find_option(section, name, value, messages)) {
            *target = std::move(value);
        }
    }
};

// The first section of the name; none when there is none.
const xmlNode* find_section(const config_document& config, const char* section) {
    // Needs a root element, which both loading functions check before they make a document. The
    // node returned belongs to `config` and must not be used after it.
    for (const xmlNode* child = config.root()->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, to_xml(section)) == 0) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace

expected<config_document> config_from_text(const std::string& text, const char* root_name) {
    xml_doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "settings", nullptr,
                              k_xml_read_options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A failed parse gives a null document, which is told in the same words as a wrong root
    // element.
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr || xmlStrcmp(root->name, to_xml(root_name)) != 0) {
        return fail("settings that do not parse");
    }
    return config_document(std::move(doc));
}

expected<config_document> load_config(const std::string& path, const char* root_name,
                                      notes& messages) {
    if (!platform::path_exists(path)) {
        return fail("'" + path + "' does not exist");
    }
    messages.push_back("using configuration '" + path + "'");
    expected<xml_doc> doc = read_xml_file(path);
    if (!doc) {
        // The Part's line, then the file, the line and the reason.
        return fail("could not load configuration\n" + doc.error());
    }
    const xmlNode* root = xmlDocGetRootElement(doc->get());
    if (root == nullptr) {
        return fail("invalid configuration - no root element");
    }
    if (xmlStrcmp(root->name, to_xml(root_name)) != 0) {
        return fail(std::string("invalid configuration - no '") + root_name + "' element");
    }
    return config_document(std::move(*doc));
}

bool find_option(const xmlNode* section, const char* option, growable_string& value,
                 notes& messages) {
    if (section == nullptr) {
        return false;
    }
    for (const xmlNode* child = section->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (!is_element(child, "option")) {
            messages.push_back(std::string("invalid node '") + from_xml(child->name) + "' found");
            continue;
        }
        const auto name = get_attribute(child, "name");
        // The first option of the name wins, and the walk ends there, so this lookup reports no
        // odd nodes behind it. True means that the option exists; `value` may still be none.
        if (name && *name == option) {
            value = get_attribute(child, "value");
            return true;
        }
    }
    return false;
}

status read_config(const config_document& config, std::span<const config_entry> table,
                   const char* section, notes& messages) {
    const xmlNode* found = find_section(config, section);
    // A missing section fails before any target is written.
    if (found == nullptr) {
        return fail(std::string("could not find configuration '") + section + "'");
    }
    for (const config_entry& row : table) {
        std::visit(option_reader{found, row.name, messages}, row.target);
    }
    return {};
}

std::vector<std::string> unknown_settings(const config_document& config, const char* section,
                                          const std::vector<std::string>& names) {
    std::vector<std::string> unknown;
    const xmlNode* found = find_section(config, section);
    if (found == nullptr) {
        return unknown;
    }
    for (const xmlNode* child = found->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !is_element(child, "option")) {
            continue;
        }
        const auto name = get_attribute(child, "name");
        // The second search lists a repeated name once: unknown options a, b, a give a, b.
        if (name && std::find(names.begin(), names.end(), *name) == names.end() &&
            std::find(unknown.begin(), unknown.end(), *name) == unknown.end()) {
            unknown.push_back(*name);
        }
    }
    return unknown;
}

void free_config(std::span<const config_entry> table) {
    for (const config_entry& row : table) {
        // Resets the text targets alone; numbers and flags keep what was read.
        if (auto* const* text = std::get_if<growable_string*>(&row.target)) {
            (*text)->reset();
        }
    }
}

std::string settings_file_text(const char* root_name,
                               const std::vector<settings_section>& sections) {
    const xml_doc doc(xmlNewDoc(to_xml("1.0")));
    xmlNode* root = xmlNewNode(nullptr, to_xml(root_name));
    // From here the tree belongs to the document and is freed with it, as are the nodes added
    // below.
    xmlDocSetRootElement(doc.get(), root);
    for (const settings_section& section : sections) {
        xmlNode* element = xmlNewChild(root, nullptr, to_xml(section.name), nullptr);
        for (const auto& [name, value] : section.options) {
            xmlNode* option = xmlNewChild(element, nullptr, to_xml("option"), nullptr);
            set_text_attribute(option, "name", name);
            // An option without a value is written with its name alone, which keeps it apart from
            // one whose value is empty.
            if (value) {
                set_text_attribute(option, "value", *value);
            }
        }
    }
    xmlChar* text = nullptr;
    int size = 0;
    // libxml2 allocates this buffer and leaves its release to the caller, so it is handed straight
    // to take_xml_bytes.
    xmlDocDumpFormatMemoryEnc(doc.get(), &text, &size, "UTF-8", 1);
    return take_xml_bytes(text, size);
}
