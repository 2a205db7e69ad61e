#pragma once

// The listing parsed with libxml2's tree builder and validation, one child of the root at a
// time: each is handed over as soon as it is complete and freed right after. An empty
// element of the same name stays in its place, so that the root's content is validated as
// in the whole tree and every message is the one the whole tree gives.
//
// The bytes may be the whole file or a piece of it: the file's head (everything up to the
// end of the root's start tag), a stretch of the root's content, and the root's end tag.
// Pieces of one listing can be parsed at once on several threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/notes.hpp"
#include "common/xml.hpp"

// Bytes of a listing file, read with pread so that several readers can share the file.
class listing_bytes {
  public:
    struct range {
        std::int64_t offset = 0;
        std::int64_t size = INT64_MAX;  // to the end of the file
    };

    listing_bytes(int file, std::vector<range> ranges, std::string tail = {});

    // libxml2's read callback: up to `size` bytes, 0 at the end, -1 on a read error.
    int read(char* into, int size);

  private:
    int file_;
    std::vector<range> ranges_;
    std::string tail_;
    std::size_t range_ = 0;
    std::int64_t done_ = 0;  // of the current range, or of the tail once past the ranges
};

struct listing_hooks {
    // The root element with its attributes, and where its content begins in the file: the
    // byte offset just after its start tag, or -1 when the bytes are converted from another
    // encoding. False stops the parse.
    std::function<bool(xmlNode* root, std::int64_t content_offset)> root;
    // A complete child element of the root, which is freed when this returns. False stops
    // the parse.
    std::function<bool(xmlNode* machine)> machine;
};

struct listing_parse_end {
    bool well_formed = false;          // read to the end with no fatal error, and not stopped
    bool ids_registered = false;       // IDs or ID references were recorded on the way
    std::size_t dictionary_bytes = 0;  // what the parser's name dictionary took
    std::optional<std::string> markup_entity;  // as entity_with_markup gives it
};

// Parses the bytes with the listing's options and rules; `url` names the document in
// messages and is the base of its external subset. libxml2's messages go where libxml2
// sends them on this thread.
listing_parse_end parse_listing(const std::string& url, listing_bytes& bytes,
                                const listing_hooks& hooks);

// While alive, libxml2's messages on this thread are counted instead of shown.
class counted_xml_messages {
  public:
    counted_xml_messages();
    ~counted_xml_messages();
    counted_xml_messages(const counted_xml_messages&) = delete;
    counted_xml_messages& operator=(const counted_xml_messages&) = delete;

    int count() const { return count_; }

  private:
    static void count_generic(void* self, const char* format, ...);
    static void count_structured(void* self, xml_error_seen error);

    int count_ = 0;
    xmlGenericErrorFunc previous_generic_;
    void* previous_generic_context_;
    xmlStructuredErrorFunc previous_structured_;
    void* previous_structured_context_;
};

// The names of the elements the root's content is made of, when a document of this type
// reads alike in pieces and whole: no entities, no attribute types that tie elements
// together (ID, IDREF(S), ENTITY, ENTITIES), and a root whose content is a repetition of a
// choice of elements, such as (machine+). None otherwise.
std::optional<std::vector<std::string>> piece_start_names(const xmlNode* root);

// The name of an entity of the document type whose value holds markup, an element say;
// none when there is none. The runner reads machines only where they stand themselves, so
// a listing with such an entity is refused rather than read without what it holds.
std::optional<std::string> entity_with_markup(const xmlDoc* doc);

// When there is such an entity: the message that names it, told in `said`, and true.
bool refused_for_markup(const std::optional<std::string>& entity, notes& said);

// True when the document type declares ID references (IDREF, IDREFS): they are checked
// once the document is complete, on its elements, so such a listing needs the whole tree.
bool declares_id_references(const xmlNode* root);

// Where pieces of the root's content could start, between `from` and `to`: at the beginning
// of a line whose first thing is a start tag of one of `names`, near every `step` bytes.
// Only the parse of each piece tells whether the place was right.
std::vector<std::int64_t> piece_starts(int file, std::int64_t from, std::int64_t to,
                                       std::int64_t step, const std::vector<std::string>& names);
