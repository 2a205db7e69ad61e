#pragma once

// Owners and small helpers around libxml2.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlversion.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/expected.hpp"

// What a structured error handler is handed: libxml2 2.12 made the error const.
#if LIBXML_VERSION >= 21200
using xml_error_seen = const xmlError*;
#else
using xml_error_seen = xmlError*;
#endif

struct xml_doc_deleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct xpath_context_deleter {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct xpath_object_deleter {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct node_set_deleter {
    void operator()(xmlNodeSet* set) const { xmlXPathFreeNodeSet(set); }
};
struct parser_context_deleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct xml_buffer_deleter {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
// Bytes that libxml2 handed out, such as a document put into words.
struct xml_bytes_deleter {
    void operator()(xmlChar* bytes) const { xmlFree(bytes); }
};

using xml_doc = std::unique_ptr<xmlDoc, xml_doc_deleter>;
using xpath_context = std::unique_ptr<xmlXPathContext, xpath_context_deleter>;
using xpath_object = std::unique_ptr<xmlXPathObject, xpath_object_deleter>;
using node_set = std::unique_ptr<xmlNodeSet, node_set_deleter>;
using xml_buffer = std::unique_ptr<xmlBuffer, xml_buffer_deleter>;
using parser_context = std::unique_ptr<xmlParserCtxt, parser_context_deleter>;
using xml_bytes = std::unique_ptr<xmlChar, xml_bytes_deleter>;
struct xml_reader_deleter {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};
using xml_reader = std::unique_ptr<xmlTextReader, xml_reader_deleter>;

// Every file the kit reads is read without network access; the documents are only read,
// so small texts are stored compactly.
inline constexpr int k_xml_read_options = XML_PARSE_NONET | XML_PARSE_COMPACT;

// Parses one of the kit's own formats (settings files, result documents, device files,
// software lists) in its declared encoding, with the given options on top of the kit's
// own; a failure when it cannot be read or does not parse. Texts of any size are read (captured
// output can pass libxml2's 10 MB limit), and since these formats have no entities, a document that
// declares one is refused at once: nothing in it can expand.
expected<xml_doc> read_xml_file(const std::string& path, int options = 0,
                                const char* encoding = nullptr);

// Opens a file to be read as a stream of nodes, one at a time, with the kit's options: for
// a file too large to be read whole, such as a listing of hundreds of megabytes. A failure
// when it cannot be opened.
expected<xml_reader> open_xml_reader(const std::string& path);

// Parses the emulator's machine listing, validating it against its document type. Its
// entities are bounded by libxml2's guard against amplification, and of all the external
// things a document type can name only the listing's own external subset is loaded, and
// only when it is a plain file.
expected<xml_doc> read_listing_file(const std::string& path);

// The listing's parser options: validation only, so attribute defaults of the document
// type are not filled in.
inline constexpr int k_listing_read_options = XML_PARSE_DTDVALID | k_xml_read_options;

// Puts in place the loader of external entities that read_listing_file's rules describe:
// only a document's own external subset, and only a plain file. Once for the process;
// every other reader of the listing calls it before its first parse.
void install_entity_loader();

// Takes over a string that libxml2 handed out: copies it, frees it at once. None for null.
std::optional<std::string> take_xml_string(xmlChar* text);
// The same for bytes of a known length, such as a dumped document.
std::string take_xml_bytes(xmlChar* bytes, int size);

// The value of one attribute of an element.
std::string attribute_value(const xmlAttr* attribute);

// The attribute's value, none when the element does not write it out.
std::optional<std::string> get_attribute(const xmlNode* node, const char* name);

inline bool is_element(const xmlNode* node, const char* name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

inline const xmlChar* to_xml(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}
inline const xmlChar* to_xml(const std::string& text) {
    return to_xml(text.c_str());
}
inline const char* from_xml(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

// Writes a text as an attribute, as it stands.
void set_text_attribute(xmlNode* node, const char* name, const std::string& value);

enum class number_form { decimal, hex };

// Writes a number as an attribute: decimal, or lower-case hexadecimal without leading zeros.
void set_number_attribute(xmlNode* node, const char* name, std::int64_t value,
                          number_form form = number_form::decimal);

// Saves the document formatted, in UTF-8, under a temporary name that is renamed into place
// once the whole document is on the disk. When it could not be saved, nothing is left under
// either name by this call.
status save_xml_document(xmlDoc* doc, const std::string& path);

// Sets up libxml2 and the kit's reaction to a failed allocation: a message, then the end
// of the program. Call first thing in main.
void init_runtime();
