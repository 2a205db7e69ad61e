#include "common/xml.hpp"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/platform.hpp"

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

// What one parse of the kit's own formats allows, seen by the callbacks through the
// context's private pointer.
struct parse_rules {
    bool refused = false;
    std::string first_error;  // where and why the parse first failed
};

// Keeps the first error of a parse: the later ones follow from it.
void keep_first_error(void* context, xmlError* e) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    auto* rules = parser != nullptr ? static_cast<parse_rules*>(parser->_private) : nullptr;
    if (rules == nullptr || e == nullptr || e->message == nullptr || !rules->first_error.empty() ||
        e->level < XML_ERR_ERROR) {
        return;
    }
    std::string message = e->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    rules->first_error =
        (e->line > 0 ? ": line " + std::to_string(e->line) : std::string()) + ": " + message;
}

void refuse_entity(void* context, const xmlChar* name, int, const xmlChar*, const xmlChar*,
                   xmlChar*) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    auto* rules = static_cast<parse_rules*>(parser->_private);
    rules->refused = true;
    rules->first_error = ": entity '" + std::string(name != nullptr ? from_xml(name) : "") +
                         "' declared in a file that has no entities - refused";
    xmlStopParser(parser);
}

bool is_plain_local_file(const char* url) {
    if (url == nullptr) {
        return false;
    }
    if (std::strstr(url, "://") != nullptr) {
        if (std::strncmp(url, "file://", 7) != 0) {
            return false;
        }
        url += 7;
    }
    const auto status = platform::stat_path(url);
    return status && status->is_regular;
}

// Only a document's own external subset is ever loaded: it is the one load made while the
// parser stands in the external subset with no other input open. Every other external
// entity (general or parameter, in any file) could copy a local file into the results or
// block on a pipe, so it is refused.
xmlParserInput* load_entity(const char* url, const char* id, xmlParserCtxt* context) {
    if (context != nullptr && context->inSubset == 2 && context->inputNr == 1 &&
        is_plain_local_file(url)) {
        return xmlNoNetExternalEntityLoader(url, id, context);
    }
    if (context != nullptr) {
        xmlParserError(context, "external entity '%s' not loaded\n", url != nullptr ? url : "");
    }
    return nullptr;
}

// Whether a document may declare entities: the kit's own formats have none.
enum class entities { refused, allowed };

expected<xml_doc> read_with_rules(const std::string& path, int options, const char* encoding,
                                  entities declared) {
    // Reading from a descriptor of our own spares the file checks of libxml2's own I/O,
    // which cost more than the parse of a small document.
    const expected<platform::fd> file = platform::open_for_reading(path);
    if (!file) {
        return file.failed();
    }
    install_entity_loader();
    // The kit's own documents share one parser a thread, kept from document to document and
    // with no dictionary: making either takes libxml2's global lock of its dictionaries, on
    // which threads reading thousands of small documents at once would wait more than they
    // parse. A listing, read once and large, has a parser of its own, names shared.
    thread_local const parser_context shared(xmlNewParserCtxt());
    parser_context own;
    xmlParserCtxt* context = shared.get();
    if (declared == entities::allowed) {
        own.reset(xmlNewParserCtxt());
        context = own.get();
    } else {
        // The kit's own documents say why they do not parse in the failure, not on the
        // error stream.
        options |= XML_PARSE_NODICT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    }
    if (context == nullptr) {
        return fail("could not parse '" + path + "': no parser");
    }
    parse_rules rules;
    context->_private = &rules;
    context->sax->entityDecl = declared == entities::refused ? refuse_entity : xmlSAX2EntityDecl;
    context->sax->serror = declared == entities::refused ? keep_first_error : nullptr;
    xml_doc doc(xmlCtxtReadFd(context, file->get(), path.c_str(), encoding, options));
    context->_private = nullptr;
    if (rules.refused) {
        return fail("could not parse '" + path + "'" + rules.first_error);
    }
    if (!doc) {
        return fail("could not parse '" + path + "'" + rules.first_error);
    }
    return doc;
}

}  // namespace

expected<xml_doc> read_xml_file(const std::string& path, int options, const char* encoding) {
    return read_with_rules(path, options | k_xml_read_options | XML_PARSE_HUGE, encoding,
                           entities::refused);
}

expected<xml_reader> open_xml_reader(const std::string& path) {
    xml_reader reader(xmlReaderForFile(path.c_str(), nullptr, k_xml_read_options));
    if (!reader) {
        return fail("could not read '" + path + "'");
    }
    return reader;
}

expected<xml_doc> read_listing_file(const std::string& path) {
    return read_with_rules(path, k_listing_read_options, nullptr, entities::allowed);
}

void install_entity_loader() {
    static const bool installed = (xmlSetExternalEntityLoader(load_entity), true);
    (void)installed;
}

std::optional<std::string> take_xml_string(xmlChar* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const xml_bytes owner(text);
    return std::string(from_xml(text));
}

std::string take_xml_bytes(xmlChar* bytes, int size) {
    if (bytes == nullptr) {
        return {};
    }
    const xml_bytes owner(bytes);
    return std::string(from_xml(bytes), static_cast<std::size_t>(size));
}

std::string attribute_value(const xmlAttr* attribute) {
    // Nearly every value is one text node, read in place; others are put together.
    const xmlNode* only = attribute->children;
    if (only != nullptr && only->next == nullptr && only->type == XML_TEXT_NODE &&
        only->content != nullptr) {
        return from_xml(only->content);
    }
    return take_xml_string(xmlNodeListGetString(attribute->doc, attribute->children, 1))
        .value_or(std::string());
}

status save_xml_document(xmlDoc* doc, const std::string& path) {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &bytes, &size, "UTF-8", 1);
    if (bytes == nullptr) {
        return fail("could not write '" + path + "': the document could not be put into words");
    }
    const xml_bytes owner(bytes);
    return platform::write_file_atomically(
        path, std::string_view(from_xml(bytes), static_cast<std::size_t>(size)));
}

void set_text_attribute(xmlNode* node, const char* name, const std::string& value) {
    xmlNewProp(node, to_xml(name), to_xml(value));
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
