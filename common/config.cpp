#include "config.hpp"

#include <cstdio>

#include "platform.hpp"

namespace {

// Sets one variable of the table from the option of the same name, when the section has it.
struct option_reader {
    const xmlNode* section;
    const char* name;
    config_messages& messages;

    void operator()(int* target) const {
        growable_string value;
        if (find_option(section, name, value, messages) && is_set(value)) {
            *target = to_int(*value);
        }
    }
    void operator()(growable_string* target) const {
        growable_string value;
        if (find_option(section, name, value, messages)) {
            *target = std::move(value);
        }
    }
};

}  // namespace

std::optional<config_document> load_config(const std::string& path, const char* root_name,
                                           config_messages& messages) {
    if (!platform::path_exists(path)) {
        messages.push_back("'" + path + "' does not exist");
        return std::nullopt;
    }
    messages.push_back("using configuration '" + path + "'");
    xml_doc doc = read_xml_file(path);
    if (!doc) {
        messages.emplace_back("could not load configuration");
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) {
        messages.emplace_back("invalid configuration - no root element");
        return std::nullopt;
    }
    if (xmlStrcmp(root->name, to_xml(root_name)) != 0) {
        messages.push_back(std::string("invalid configuration - no '") + root_name + "' element");
        return std::nullopt;
    }
    return config_document(std::move(doc));
}

bool find_option(const xmlNode* section, const char* option, growable_string& value,
                 config_messages& messages) {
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
        if (name && *name == option) {
            value = get_attribute(child, "value");
            return true;
        }
    }
    return false;
}

bool read_config(const config_document& config, std::span<const config_entry> table,
                 const char* section, config_messages& messages) {
    const xmlNode* found = nullptr;
    for (const xmlNode* child = config.root()->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, to_xml(section)) == 0) {
            found = child;
            break;
        }
    }
    if (found == nullptr) {
        messages.push_back(std::string("could not find configuration '") + section + "'");
        return false;
    }
    for (const config_entry& row : table) {
        std::visit(option_reader{found, row.name, messages}, row.target);
    }
    return true;
}

void free_config(std::span<const config_entry> table) {
    for (const config_entry& row : table) {
        if (auto* const* text = std::get_if<growable_string*>(&row.target)) {
            (*text)->reset();
        }
    }
}
