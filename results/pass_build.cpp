/*
 * Finds the build named on the root of a folder's listing and puts it into words beside the
 * folder's name. A read error is reported by read_listing_build, but folder_build turns it into no
 * build, so the wording never fails on it.
 */
#include "results/pass_build.hpp"

#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "common/xml.hpp"

expected<std::optional<std::string>> read_listing_build(const std::string& path) {
    expected<xml_reader> reader = open_xml_reader(path);
    if (!reader) {
        return reader.failed();
    }
    // Only as far as the root.
    int got;
    // The reader gives 1 for a node, 0 at the end and a negative number on an error. Returning at
    // the first element leaves damage further on unnoticed.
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

std::optional<std::string> folder_build(const std::string& folder) {
    const std::string path = join_path(folder, k_listing_file);
    const auto found = platform::stat_path(path);
    if (!found || !found->is_regular) {
        return std::nullopt;
    }
    return read_listing_build(path).value_or(std::nullopt);
}

std::string folder_words(const std::string& folder, const std::optional<std::string>& given) {
    // An empty build counts as not given.
    const std::optional<std::string> build =
        given && !given->empty() ? given : folder_build(folder);
    return "'" + folder + "'" + (build ? " (build " + *build + ")" : "");
}
