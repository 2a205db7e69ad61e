#include "config.hpp"

#include <cstdio>

#include "platform.hpp"
#include "xml.hpp"

namespace {

// The settings document, held from load_config until free_config.
xml_doc g_config_doc;
xmlNode* g_config_root = nullptr;

}  // namespace

int load_config(const std::string& path, const char* root_name) {
    if (!platform::path_exists(path)) {
        std::printf("'%s' does not exist\n", path.c_str());
        return 0;
    }
    std::printf("using configuration '%s'\n", path.c_str());
    g_config_doc = read_xml_file(path);
    if (!g_config_doc) {
        std::puts("could not load configuration");
        return 0;
    }
    g_config_root = xmlDocGetRootElement(g_config_doc.get());
    if (g_config_root == nullptr) {
        std::puts("invalid configuration - no root element");
        return 0;
    }
    if (xmlStrcmp(g_config_root->name, to_xml(root_name)) != 0) {
        std::printf("invalid configuration - no '%s' element\n", root_name);
        return 0;
    }
    return 1;
}

int find_option(const void* section, const char* option, growable_string& value) {
    const auto* element = static_cast<const xmlNode*>(section);
    if (element == nullptr) {
        return 0;
    }
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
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

int read_config(const config_entry* table, const char* section) {
    const xmlNode* found = nullptr;
    if (g_config_root != nullptr) {
        for (const xmlNode* child = g_config_root->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, to_xml(section)) == 0) {
                found = child;
                break;
            }
        }
    }
    if (found == nullptr) {
        std::printf("could not find configuration '%s'\n", section);
        return 0;
    }
    for (const config_entry* row = table; row->name != nullptr; ++row) {
        growable_string value;
        switch (row->type) {
            case k_config_integer:
                if (find_option(found, row->name, value) != 0 && is_set(value)) {
                    *static_cast<int*>(row->target) = to_int(*value);
                }
                break;
            case k_config_text:
                if (find_option(found, row->name, value) != 0) {
                    *static_cast<growable_string*>(row->target) = std::move(value);
                }
                break;
            default:
                std::printf("unknown config_entry type %d\n", row->type);
                break;
        }
    }
    return 1;
}

void free_config(const config_entry* table) {
    for (const config_entry* row = table; row->name != nullptr; ++row) {
        if (row->type == k_config_text) {
            static_cast<growable_string*>(row->target)->reset();
        }
    }
    g_config_root = nullptr;
    g_config_doc.reset();
}
