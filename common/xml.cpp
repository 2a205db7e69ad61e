#include "xml.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform.hpp"

namespace {

[[noreturn]] void out_of_memory() {
    std::fputs("out of memory - ending the program\n", stdout);
    std::fflush(stdout);
    std::_Exit(1);
}

void* checked_malloc(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        out_of_memory();
    }
    return p;
}

void* checked_realloc(void* old, size_t size) {
    void* p = std::realloc(old, size == 0 ? 1 : size);
    if (p == nullptr) {
        out_of_memory();
    }
    return p;
}

char* checked_strdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(checked_malloc(size));
    std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

void init_runtime() {
    std::set_new_handler(out_of_memory);
    xmlMemSetup(std::free, checked_malloc, checked_realloc, checked_strdup);
    xmlInitParser();
}

xml_doc read_xml_file(const std::string& path, int options, const char* encoding) {
    // Reading from a descriptor of our own spares the file checks of libxml2's own I/O,
    // which cost more than the parse of a small document.
    const platform::fd file = platform::open_for_reading(path);
    if (!file.valid()) {
        return nullptr;
    }
    return xml_doc(xmlReadFd(file.get(), path.c_str(), encoding, options | k_xml_read_options));
}

std::optional<std::string> take_xml_string(xmlChar* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    std::string copy(from_xml(text));
    xmlFree(text);
    return copy;
}

std::string attribute_value(const xmlAttr* attribute) {
    return take_xml_string(xmlNodeListGetString(attribute->doc, attribute->children, 1))
        .value_or(std::string());
}

bool save_xml_document(xmlDoc* doc, const std::string& path) {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &bytes, &size, "UTF-8", 1);
    if (bytes == nullptr) {
        return false;
    }
    const std::unique_ptr<xmlChar, decltype(xmlFree)> owner(bytes, xmlFree);
    return !platform::write_file_atomically(
        path, std::string_view(from_xml(bytes), static_cast<std::size_t>(size)));
}

void set_number_attribute(xmlNode* node, const char* name, std::int64_t value, number_form form) {
    char text[32];
    if (form == number_form::hex) {
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    } else {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    }
    xmlNewProp(node, to_xml(name), to_xml(text));
}

std::optional<std::string> get_attribute(const xmlNode* node, const char* name) {
    // Only attributes the element writes out count. libxml2's own look-ups also give the
    // defaults that a document type declares, so the element's attributes are searched here.
    if (node == nullptr || node->type != XML_ELEMENT_NODE) {
        return std::nullopt;
    }
    for (const xmlAttr* attribute = node->properties; attribute != nullptr;
         attribute = attribute->next) {
        if (attribute->ns == nullptr && xmlStrcmp(attribute->name, to_xml(name)) == 0) {
            return attribute_value(attribute);
        }
    }
    return std::nullopt;
}
