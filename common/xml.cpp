#include "xml.hpp"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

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

namespace {

struct parser_context_deleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
using parser_context = std::unique_ptr<xmlParserCtxt, parser_context_deleter>;

// What one parse allows beyond the document itself, seen by the callbacks through the
// context's private pointer.
struct parse_rules {
    bool entities_refused = false;
    bool refused = false;
    bool subset_due = false;  // the next external load is the listing's own subset
};

parse_rules* rules_of(void* context) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    return parser != nullptr ? static_cast<parse_rules*>(parser->_private) : nullptr;
}

void refuse_entity(void* context, const xmlChar* name, int, const xmlChar*, const xmlChar*,
                   xmlChar*) {
    xmlParserError(context, "entity '%s' declared in a file that has no entities - refused\n",
                   name != nullptr ? from_xml(name) : "");
    if (parse_rules* rules = rules_of(context)) {
        rules->refused = true;
    }
    xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

void load_external_subset(void* context, const xmlChar* name, const xmlChar* external_id,
                          const xmlChar* system_id) {
    parse_rules* rules = rules_of(context);
    if (rules != nullptr) {
        rules->subset_due = true;
    }
    xmlSAX2ExternalSubset(context, name, external_id, system_id);
    if (rules != nullptr) {
        rules->subset_due = false;
    }
}

bool is_plain_local_file(const char* url) {
    if (url == nullptr || std::strstr(url, "://") != nullptr) {
        if (url == nullptr || std::strncmp(url, "file://", 7) != 0) {
            return false;
        }
        url += 7;
    }
    const auto status = platform::stat_path(url);
    return status && status->is_regular;
}

// Only the listing's own external subset is ever loaded; every other external entity
// (general or parameter, in any file) could copy a local file into the results or block
// on a pipe, so it is refused.
xmlParserInput* load_entity(const char* url, const char* id, xmlParserCtxt* context) {
    parse_rules* rules =
        context != nullptr ? static_cast<parse_rules*>(context->_private) : nullptr;
    if (rules != nullptr && rules->subset_due) {
        rules->subset_due = false;
        if (is_plain_local_file(url)) {
            return xmlNoNetExternalEntityLoader(url, id, context);
        }
    }
    if (context != nullptr) {
        xmlParserError(context, "external entity '%s' not loaded\n", url != nullptr ? url : "");
    }
    return nullptr;
}

xml_doc read_with_rules(const std::string& path, int options, const char* encoding,
                        parse_rules& rules) {
    // Reading from a descriptor of our own spares the file checks of libxml2's own I/O,
    // which cost more than the parse of a small document.
    const platform::fd file = platform::open_for_reading(path);
    if (!file.valid()) {
        return nullptr;
    }
    static const bool loader_installed = (xmlSetExternalEntityLoader(load_entity), true);
    (void)loader_installed;
    parser_context context(xmlNewParserCtxt());
    if (!context) {
        return nullptr;
    }
    context->_private = &rules;
    if (rules.entities_refused) {
        context->sax->entityDecl = refuse_entity;
    }
    context->sax->externalSubset = load_external_subset;
    xml_doc doc(xmlCtxtReadFd(context.get(), file.get(), path.c_str(), encoding, options));
    if (rules.refused) {
        doc.reset();
    }
    return doc;
}

}  // namespace

xml_doc read_xml_file(const std::string& path, int options, const char* encoding) {
    parse_rules rules;
    rules.entities_refused = true;
    return read_with_rules(path, options | k_xml_read_options | XML_PARSE_HUGE, encoding, rules);
}

xml_doc read_listing_file(const std::string& path) {
    // Validation only: attribute defaults of the document type are not filled in.
    parse_rules rules;
    return read_with_rules(path, XML_PARSE_DTDVALID | k_xml_read_options, nullptr, rules);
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
