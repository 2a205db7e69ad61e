/*
 * Reads a machine listing in three independent ways: a key made from its bytes, the build named on
 * its root, and the components of its machines. The last two pull the XML through a streaming
 * reader node by node, so a large listing is never held as a tree. Failures come back with the
 * path in their message, while a listing that lacks the wanted content gives an empty answer
 * instead.
 */
#include "listing_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "fingerprint.hpp"
#include "flavour.hpp"
#include "platform.hpp"
#include "xml.hpp"

namespace {

std::string name_of(xmlTextReader* reader) {
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name != nullptr ? from_xml(name) : "";
}

// A missing attribute and an empty one look the same to the caller, which skips both.
std::string attribute_of(xmlTextReader* reader, const char* attribute) {
    return take_xml_string(xmlTextReaderGetAttribute(reader, to_xml(attribute))).value_or("");
}

// The longest machine name kept: one longer than this has no document of its own anyway.
constexpr std::size_t k_longest_machine = 1000;

}  // namespace

// The key is the size, a colon and the digest. A file of 2,500,000 bytes is read as two blocks of
// 1,048,576 and one of 402,848, and its key starts with "2500000:".
expected<std::string> listing_key(const std::string& path) {
    expected<platform::file_ptr> file = platform::open_file(path, "rb");
    if (!file) {
        return fail("could not read the listing '" + path + "': " + file.error());
    }
    fingerprint bytes;
    std::int64_t size = 0;
    std::vector<char> block(1 << 20);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file->get())) > 0) {
        bytes.add(std::string_view(block.data(), got));
        size += static_cast<std::int64_t>(got);
    }
    // fread gives 0 both at the end and on an error; without this check a broken read would yield
    // the key of a shortened file.
    if (std::ferror(file->get()) != 0) {
        return fail("could not read the listing '" + path + "'");
    }
    return std::to_string(size) + ":" + bytes.hex();
}

expected<std::optional<std::string>> read_listing_build(const std::string& path) {
    expected<xml_reader> reader = open_xml_reader(path);
    if (!reader) {
        return reader.failed();
    }
    // Only as far as the root.
    int got;
    // The reader returns 1 for a node, 0 at the end and a negative number on an error. The first
    // element met is the root, so what comes after it is not checked for being well-formed.
    while ((got = xmlTextReaderRead(reader->get())) == 1) {
        if (xmlTextReaderNodeType(reader->get()) == XML_READER_TYPE_ELEMENT) {
            return take_xml_string(xmlTextReaderGetAttribute(reader->get(), to_xml("build")));
        }
    }
    if (got < 0) {
        return fail("could not read the listing '" + path + "': it is no well-formed XML");
    }
    return std::optional<std::string>();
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
    // Each branch has to move the reader itself: Read goes into an element's children, Next jumps
    // over them. A branch that did neither would loop forever.
    while (got == 1) {
        xmlTextReader* r = reader.get();
        if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) {
            got = xmlTextReaderRead(r);
            continue;
        }
        const int depth = xmlTextReaderDepth(r);
        if (depth == 0) {
            // The root comes first, so names is set before a deeper element needs it. A root of no
            // known flavour gives an empty list, not a failure.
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
        // in_machine guarantees that machines.back() is the machine these children belong to.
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
    // Sorting comes first because unique drops only neighbours: b, a, b becomes a, b. The fixed
    // order also lets equal sets of components give equal digests when the listing is recorded.
    for (machine_components& m : machines) {
        std::sort(m.components.begin(), m.components.end());
        m.components.erase(std::unique(m.components.begin(), m.components.end()),
                           m.components.end());
    }
    return machines;
}
