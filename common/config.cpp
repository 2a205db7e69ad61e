#include "config.hpp"

#include <cstdio>

#include "platform.hpp"

namespace {

// Sets one variable of the table from the option of the same name, when the section has it.
struct option_reader {
    const xmlNode* section;
    const char* name;

    void operator()(int* target) const {
        growable_string value;
        if (find_option(section, name, value) != 0 && is_set(value)) {
            *target = to_int(*value);
        }
    }
    void operator()(growable_string* target) const {
        growable_string value;
        if (find_option(section, name, value) != 0) {
            *target = std::move(value);
        }
    }
};

}  // namespace

std::optional<config_document> load_config(const std::string& path, const char* root_name) {
    if (!platform::path_exists(path)) {
        std::printf("'%s' does not exist\n", path.c_str());
        return std::nullopt;
    }
    std::printf("using configuration '%s'\n", path.c_str());
    xml_doc doc = read_xml_file(path);
    if (!doc) {
        std::puts("could not load configuration");
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) {
        std::puts("invalid configuration - no root element");
        return std::nullopt;
    }
    if (xmlStrcmp(root->name, to_xml(root_name)) != 0) {
        std::printf("invalid configuration - no '%s' element\n", root_name);
        return std::nullopt;
    }
    return config_document(std::move(doc));
}

int find_option(const xmlNode* section, const char* option, growable_string& value) {
    if (section == nullptr) {
        return 0;
    }
    for (const xmlNode* child = section->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (!is_element(child, "option")) {
            std::printf("invalid node '%s' found\n", from_xml(child->name));
            continue;
        }
        const auto name = get_attribute(child, "name");
        if (name && *name == option) {
            value = get_attribute(child, "value");
            return 1;
        }
    }
    return 0;
}

bool read_config(const config_document& config, std::span<const config_entry> table,
                 const char* section) {
    const xmlNode* found = nullptr;
    for (const xmlNode* child = config.root()->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, to_xml(section)) == 0) {
            found = child;
            break;
        }
    }
    if (found == nullptr) {
        std::printf("could not find configuration '%s'\n", section);
        return false;
    }
    for (const config_entry& row : table) {
        std::visit(option_reader{found, row.name}, row.target);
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
