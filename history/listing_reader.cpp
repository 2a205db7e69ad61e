#include "history/listing_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/flavour.hpp"
#include "common/platform.hpp"
#include "common/xml.hpp"
#include "results/fingerprint.hpp"

namespace {

std::string name_of(xmlTextReader* reader) {
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name != nullptr ? from_xml(name) : "";
}

std::string attribute_of(xmlTextReader* reader, const char* attribute) {
    return take_xml_string(xmlTextReaderGetAttribute(reader, to_xml(attribute))).value_or("");
}

// The longest machine name kept: one longer than this has no document of its own anyway.
constexpr std::size_t k_longest_machine = 1000;

}  // namespace

namespace {

// The pieces a listing's bytes are fingerprinted in, counted from the end of its root's
// start tag, so that the same machines give the same pieces whatever the root's attributes.
constexpr std::size_t k_key_piece = 1 << 20;
// How far into the file its root's start tag is looked for: past a document type of any
// real size.
constexpr std::size_t k_longest_prologue = 16 << 20;

// Where the root's start tag of the text begins, and where it ends (after its ">"); none
// when the text does not hold all of it.
std::optional<std::pair<std::size_t, std::size_t>> root_tag(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('<', at + 1)) {
        const unsigned char next = static_cast<unsigned char>(text[at + 1]);
        // Declarations, the document type's and instructions begin "<!" and "<?".
        if (next == '!' || next == '?' || next == '/') {
            continue;
        }
        char quote = 0;
        for (std::size_t end = at + 1; end < text.size(); ++end) {
            if (quote != 0) {
                quote = text[end] == quote ? 0 : quote;
            } else if (text[end] == '"' || text[end] == '\'') {
                quote = text[end];
            } else if (text[end] == '>') {
                return std::pair{at, end + 1};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

expected<std::string> listing_key(const std::string& path) {
    expected<platform::file_ptr> file = platform::open_file(path, "rb");
    if (!file) {
        return fail("could not read the listing '" + path + "': " + file.error());
    }
    std::vector<char> block(k_key_piece);
    const auto read_more = [&](std::string& into) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file->get());
        into.append(block.data(), got);
        return got > 0;
    };
    // The prologue and the root's name, then what follows its start tag.
    std::string text;
    std::optional<std::pair<std::size_t, std::size_t>> root;
    while (!(root = root_tag(text)) && text.size() < k_longest_prologue && read_more(text)) {
    }
    fingerprint bytes;
    std::size_t from = 0;
    if (root) {
        const std::string_view tag = std::string_view(text).substr(root->first);
        const std::size_t name_end = tag.find_first_of(" \t\r\n/>");
        bytes.add(std::string_view(text).substr(0, root->first + name_end));
        from = root->second;
    }
    // The rest a piece at a time, the pieces counted from there.
    for (bool at_end = false;;) {
        while (!at_end && text.size() - from < k_key_piece) {
            at_end = !read_more(text);
        }
        const std::size_t piece = std::min(k_key_piece, text.size() - from);
        if (piece == 0) {
            break;
        }
        bytes.add(std::string_view(text).substr(from, piece));
        text.erase(0, from + piece);
        from = 0;
    }
    if (std::ferror(file->get()) != 0) {
        return fail("could not read the listing '" + path + "'");
    }
    return bytes.hex();
}

expected<std::vector<machine_components>> read_listing_components(const std::string& path) {
    // Only element and attribute names count.
    expected<xml_reader> opened = open_xml_reader(path);
    if (!opened) {
        return opened.failed();
    }
    xml_reader reader = std::move(*opened);
    std::vector<machine_components> machines;
    const flavour_names* names = nullptr;
    bool in_machine = false;
    int got = xmlTextReaderRead(reader.get());
    while (got == 1) {
        xmlTextReader* r = reader.get();
        if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) {
            got = xmlTextReaderRead(r);
            continue;
        }
        const int depth = xmlTextReaderDepth(r);
        if (depth == 0) {
            names = names_of(flavour_of_root(name_of(r)));
            if (names == nullptr) {
                return machines;
            }
            got = xmlTextReaderRead(r);
            continue;
        }
        if (depth == 1) {
            in_machine = false;
            if (name_of(r) == names->machine) {
                std::string machine = attribute_of(r, "name");
                if (!machine.empty() && machine.size() <= k_longest_machine) {
                    machines.push_back({std::move(machine), {}});
                    in_machine = true;
                }
            }
            // What is not a machine is passed over whole.
            got = in_machine ? xmlTextReaderRead(r) : xmlTextReaderNext(r);
            continue;
        }
        if (in_machine && depth == 2) {
            const std::string element = name_of(r);
            for (const component_element& kind : names->components) {
                if (element == kind.element) {
                    const std::string component = attribute_of(r, kind.name_attribute);
                    if (!component.empty()) {
                        machines.back().components.push_back(std::string(kind.shown) + " " +
                                                             component);
                    }
                }
            }
        }
        // Nothing below a machine's own children names a component.
        got = xmlTextReaderNext(r);
    }
    if (got < 0) {
        return fail("could not read the listing '" + path + "': it is no well-formed XML");
    }
    for (machine_components& m : machines) {
        std::sort(m.components.begin(), m.components.end());
        m.components.erase(std::unique(m.components.begin(), m.components.end()),
                           m.components.end());
    }
    return machines;
}
