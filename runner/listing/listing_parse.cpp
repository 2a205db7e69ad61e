#include "runner/listing/listing_parse.hpp"

#include <libxml/SAX2.h>
#include <libxml/hash.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <initializer_list>

#include "common/platform.hpp"

namespace {

// What the parse's own callbacks share, found through the parser context's private pointer
// (which libxml2 hands on to the parsers of entity contents too).
struct parse_state {
    const listing_hooks* hooks = nullptr;
    startElementNsSAX2Func build_start = nullptr;
    endElementNsSAX2Func build_end = nullptr;
    xmlNode* root = nullptr;
    bool stopped = false;
    // What a hook threw: carried past libxml2's frames and thrown again once it returns.
    std::exception_ptr failure;
};

parse_state& state_of(xmlParserCtxt* parser) {
    return *static_cast<parse_state*>(parser->_private);
}

void stop(xmlParserCtxt* parser, parse_state& state) {
    state.stopped = true;
    xmlStopParser(parser);
}

// Where the root's content begins in the file, when the parser reads the file's bytes as they
// are: the start tag has been read up to its closing ">", which the parser stands on.
std::int64_t content_offset(xmlParserCtxt* parser) {
    const xmlParserInput* input = parser->input;
    if (parser->inputNr != 1 || input == nullptr || input->buf == nullptr ||
        input->buf->encoder != nullptr || input->cur == nullptr || *input->cur != '>') {
        return -1;
    }
    return static_cast<std::int64_t>(input->consumed) + (input->cur - input->base) + 1;
}

void start_element(void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri,
                   int namespace_count, const xmlChar** namespaces, int attribute_count,
                   int defaulted_count, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    parse_state& state = state_of(parser);
    state.build_start(context, name, prefix, uri, namespace_count, namespaces, attribute_count,
                      defaulted_count, attributes);
    if (state.root != nullptr || parser->node == nullptr || state.stopped) {
        return;
    }
    state.root = parser->node;
    // The elements in the root are freed as the parse goes on: IDs are recorded by name,
    // as libxml2 records them for its own streaming reader, so that they stay known.
    parser->parseMode = XML_PARSE_READER;
    try {
        if (state.hooks->root && !state.hooks->root(state.root, content_offset(parser))) {
            stop(parser, state);
        }
    } catch (...) {
        state.failure = std::current_exception();
        stop(parser, state);
    }
}

void end_element(void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    parse_state& state = state_of(parser);
    xmlNode* node = parser->node;
    state.build_end(context, name, prefix, uri);
    if (node == nullptr || state.root == nullptr || node->parent != state.root || state.stopped) {
        return;
    }
    bool go_on = true;
    try {
        go_on = !state.hooks->machine || state.hooks->machine(node);
    } catch (...) {
        state.failure = std::current_exception();
        go_on = false;
    }
    // What stays is an empty element of the same name; a namespace declared on the element
    // moves with it.
    xmlNode* placeholder = xmlNewDocNode(node->doc, nullptr, node->name, nullptr);
    if (placeholder != nullptr) {
        placeholder->nsDef = node->nsDef;
        node->nsDef = nullptr;
        placeholder->ns = node->ns;
        xmlReplaceNode(node, placeholder);
        xmlFreeNode(node);
    }
    if (!go_on) {
        stop(parser, state);
    }
}

int read_bytes(void* context, char* buffer, int size) {
    return static_cast<listing_bytes*>(context)->read(buffer, size);
}

bool is_empty(xmlHashTable* table) {
    return table == nullptr || xmlHashSize(table) == 0;
}

bool once(const xmlElementContent* content) {
    return content != nullptr && content->ocur == XML_ELEMENT_CONTENT_ONCE;
}

// A choice of element names, each once inside it ("a" or "a | b | c"), whatever the
// occurrence of the whole. Gathers the names.
bool is_choice_of_names(const xmlElementContent* content, std::vector<std::string>& names) {
    if (content->type == XML_ELEMENT_CONTENT_ELEMENT) {
        const std::string prefix =
            content->prefix != nullptr ? from_xml(content->prefix) + std::string(":") : "";
        names.push_back(prefix + from_xml(content->name));
        return true;
    }
    return content->type == XML_ELEMENT_CONTENT_OR && once(content->c1) && once(content->c2) &&
           is_choice_of_names(content->c1, names) && is_choice_of_names(content->c2, names);
}

// Content in which pieces joined are valid exactly when each is: (a*), (a+), (a|b)*, (a|b)+.
bool is_repeated_choice(const xmlElementContent* content, std::vector<std::string>& names) {
    return content != nullptr &&
           (content->ocur == XML_ELEMENT_CONTENT_MULT ||
            content->ocur == XML_ELEMENT_CONTENT_PLUS) &&
           is_choice_of_names(content, names);
}

// True when the document type declares an attribute of one of the types.
bool declares_attribute_type(const xmlDoc* doc, std::initializer_list<xmlAttributeType> types) {
    for (const xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
        for (const xmlNode* node = dtd != nullptr ? dtd->children : nullptr; node != nullptr;
             node = node->next) {
            if (node->type == XML_ATTRIBUTE_DECL &&
                std::find(types.begin(), types.end(),
                          reinterpret_cast<const xmlAttribute*>(node)->atype) != types.end()) {
                return true;
            }
        }
    }
    return false;
}

// True when one of the names stands at `at` as the name of a start tag.
bool names_start_tag(const char* at, const char* end, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (static_cast<std::size_t>(end - at) > name.size() &&
            std::memcmp(at, name.data(), name.size()) == 0) {
            const char after = at[name.size()];
            if (after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '>' ||
                after == '/') {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

listing_bytes::listing_bytes(int file, std::vector<range> ranges, std::string tail)
    : file_(file), ranges_(std::move(ranges)), tail_(std::move(tail)) {}

int listing_bytes::read(char* into, int size) {
    while (range_ < ranges_.size()) {
        const range& current = ranges_[range_];
        const std::int64_t left = current.size - done_;
        if (left <= 0) {
            ++range_;
            done_ = 0;
            continue;
        }
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(left, size));
        const expected<std::size_t> got = platform::read_some_at(
            file_, static_cast<std::uint64_t>(current.offset + done_), into, wanted);
        if (!got) {
            // libxml2 is told of a read error by -1; it ends the parse as not well-formed.
            return -1;
        }
        if (*got == 0) {  // the end of the file
            ++range_;
            done_ = 0;
            continue;
        }
        done_ += static_cast<std::int64_t>(*got);
        return static_cast<int>(*got);
    }
    const auto left = static_cast<std::int64_t>(tail_.size()) - done_;
    const auto count = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(into, tail_.data() + done_, static_cast<std::size_t>(count));
    done_ += count;
    return count;
}

listing_parse_end parse_listing(const std::string& url, listing_bytes& bytes,
                                const listing_hooks& hooks) {
    install_entity_loader();
    listing_parse_end end;
    const parser_context parser(xmlNewParserCtxt());
    if (!parser) {
        return end;
    }
    parse_state state;
    state.hooks = &hooks;
    state.build_start = parser->sax->startElementNs;
    state.build_end = parser->sax->endElementNs;
    parser->_private = &state;
    parser->sax->startElementNs = start_element;
    parser->sax->endElementNs = end_element;
    const xml_doc doc(xmlCtxtReadIO(parser.get(), read_bytes, nullptr, &bytes, url.c_str(), nullptr,
                                    k_listing_read_options));
    end.well_formed = doc != nullptr && !state.stopped;
    end.ids_registered = doc != nullptr && (doc->ids != nullptr || doc->refs != nullptr);
    end.dictionary_bytes = parser->dict != nullptr ? xmlDictGetUsage(parser->dict) : 0;
    if (doc) {
        end.markup_entity = entity_with_markup(doc.get());
    }
    if (state.failure) {
        std::rethrow_exception(state.failure);
    }
    return end;
}

counted_xml_messages::counted_xml_messages()
    : previous_generic_(xmlGenericError),
      previous_generic_context_(xmlGenericErrorContext),
      previous_structured_(xmlStructuredError),
      previous_structured_context_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(this, count_generic);
    xmlSetStructuredErrorFunc(this, count_structured);
}

counted_xml_messages::~counted_xml_messages() {
    xmlSetGenericErrorFunc(previous_generic_context_, previous_generic_);
    xmlSetStructuredErrorFunc(previous_structured_context_, previous_structured_);
}

void counted_xml_messages::count_generic(void* self, const char*, ...) {
    ++static_cast<counted_xml_messages*>(self)->count_;
}

void counted_xml_messages::count_structured(void* self, xml_error_seen) {
    ++static_cast<counted_xml_messages*>(self)->count_;
}

std::optional<std::vector<std::string>> piece_start_names(const xmlNode* root) {
    const xmlDoc* doc = root->doc;
    for (const xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
        if (dtd != nullptr && (!is_empty(static_cast<xmlHashTable*>(dtd->entities)) ||
                               !is_empty(static_cast<xmlHashTable*>(dtd->pentities)))) {
            return std::nullopt;
        }
    }
    if (declares_attribute_type(doc, {XML_ATTRIBUTE_ID, XML_ATTRIBUTE_IDREF, XML_ATTRIBUTE_IDREFS,
                                      XML_ATTRIBUTE_ENTITY, XML_ATTRIBUTE_ENTITIES})) {
        return std::nullopt;
    }
    const xmlChar* prefix = root->ns != nullptr ? root->ns->prefix : nullptr;
    xmlElement* declaration = nullptr;
    for (xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
        if (dtd != nullptr && declaration == nullptr) {
            declaration = xmlGetDtdQElementDesc(dtd, root->name, prefix);
        }
    }
    std::vector<std::string> names;
    if (declaration == nullptr || declaration->etype != XML_ELEMENT_TYPE_ELEMENT ||
        !is_repeated_choice(declaration->content, names)) {
        return std::nullopt;
    }
    return names;
}

std::optional<std::string> entity_with_markup(const xmlDoc* doc) {
    // In the order of their declarations, so that the message names the first.
    for (const xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
        for (const xmlNode* node = dtd != nullptr ? dtd->children : nullptr; node != nullptr;
             node = node->next) {
            if (node->type != XML_ENTITY_DECL) {
                continue;
            }
            const auto* entity = reinterpret_cast<const xmlEntity*>(node);
            if (entity->etype == XML_INTERNAL_GENERAL_ENTITY && entity->content != nullptr &&
                xmlStrchr(entity->content, static_cast<xmlChar>('<')) != nullptr) {
                return from_xml(entity->name);
            }
        }
    }
    return std::nullopt;
}

bool refused_for_markup(const std::optional<std::string>& entity, notes& said) {
    if (entity) {
        said.push_back("the listing's entity '" + *entity + "' holds markup, which is not read");
    }
    return entity.has_value();
}

bool declares_id_references(const xmlNode* root) {
    return declares_attribute_type(root->doc, {XML_ATTRIBUTE_IDREF, XML_ATTRIBUTE_IDREFS});
}

std::vector<std::int64_t> piece_starts(int file, std::int64_t from, std::int64_t to,
                                       std::int64_t step, const std::vector<std::string>& names) {
    constexpr std::size_t k_window = 64 * 1024;
    constexpr std::size_t k_overlap = 256;  // a line start found at the window's edge
    std::vector<std::int64_t> starts;
    std::vector<char> window(k_window);
    for (std::int64_t at = from + step; at < to;) {
        const std::int64_t length = std::min<std::int64_t>(k_window, to - at);
        const expected<std::size_t> got = platform::read_some_at(
            file, static_cast<std::uint64_t>(at), window.data(), static_cast<std::size_t>(length));
        // No more places found is no failure: the pieces found so far are read.
        if (!got || *got == 0) {
            break;
        }
        const std::size_t size = *got;
        std::int64_t found = -1;
        for (std::size_t i = 0; i + 1 < size && found < 0; ++i) {
            if (window[i] != '\n') {
                continue;
            }
            std::size_t j = i + 1;
            while (j < size && j - i < k_overlap && (window[j] == ' ' || window[j] == '\t')) {
                ++j;
            }
            if (j + 1 < size && window[j] == '<' &&
                names_start_tag(window.data() + j + 1, window.data() + size, names)) {
                found = at + static_cast<std::int64_t>(i) + 1;
            }
        }
        if (found >= 0) {
            starts.push_back(found);
            at = found + step;
        } else if (size <= k_overlap) {
            break;
        } else {
            at += static_cast<std::int64_t>(size - k_overlap);
        }
    }
    return starts;
}
