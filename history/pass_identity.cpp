/*
 * Works out what a pass is called and where it comes from before it is recorded. The parts build
 * on each other: the label comes from the settings or the folder's name, the build falls back to
 * the label, and the revision is read out of the build when the settings give none. can_record
 * makes the same label again to measure it, so it judges the text that would be stored. These
 * functions read xml_folder without testing that it is set, which the caller must see to.
 */
#include "history/pass_identity.hpp"

#include <ctime>

#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "common/xml_text.hpp"
#include "results/pass_build.hpp"

namespace history {

namespace {

// The last name of the folder's path.
std::string last_name(std::string folder) {
    // Trailing separators would leave an empty last name: with "/" as the separator,
    // "/data/night//" becomes "/data/night" and gives "night". The root alone is kept as it is.
    while (folder.size() > 1 && folder.back() == platform::k_separator) {
        folder.pop_back();
    }
    const std::size_t slash = folder.rfind(platform::k_separator);
    return slash == std::string::npos || folder.size() == 1 ? folder : folder.substr(slash + 1);
}

// Names taken from the file system are bytes; the history keeps text, the same on every
// engine, as result documents keep the names of files.
std::string label_of(const report_settings& s) {
    std::string label =
        is_set(s.pass_label) ? *s.pass_label : to_xml_text(last_name(*s.xml_folder));
    if (s.dated_label) {
        label += " " + now_in("%Y-%m-%d", clock_zone::local);
    }
    return label;
}

}  // namespace

std::string now_in(const char* form, clock_zone zone) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (zone == clock_zone::utc) {
        gmtime_r(&now, &parts);
    } else {
        localtime_r(&now, &parts);
    }
    // The form's result must fit in 63 characters and the closing zero.
    char text[64];
    std::strftime(text, sizeof text, form, &parts);
    return text;
}

std::optional<std::string> revision_in_build(std::string_view label) {
    const auto is_hash = [](std::string_view text) {
        return text.size() >= 7 && text.size() <= 40 &&
               text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    std::string_view name = label;
    constexpr std::string_view k_dirty = "-dirty";
    // The suffix is cut before either form is tried, so it may follow a bare hash as well as a
    // described tag. A label that is just "-dirty" is left whole.
    if (name.size() > k_dirty.size() && name.substr(name.size() - k_dirty.size()) == k_dirty) {
        name.remove_suffix(k_dirty.size());
    }
    if (is_hash(name)) {
        return std::string(name);
    }
    // "<tag>-<count>-g<hash>": the hash names the commit.
    const std::size_t g = name.rfind("-g");
    // For "v0.262-14-g1a2b3c4", g is 9 and the hash is the 7 digits from 11 on. The dash before
    // the count is found at 6, and "14" between them must be digits. Requiring g > 0 keeps g - 1
    // from wrapping around.
    if (g != std::string_view::npos && g > 0 && is_hash(name.substr(g + 2))) {
        const std::size_t count = name.rfind('-', g - 1);
        if (count != std::string_view::npos && count + 1 < g &&
            name.substr(count + 1, g - count - 1).find_first_not_of("0123456789") ==
                std::string_view::npos) {
            return std::string(name.substr(g + 2));
        }
    }
    return std::nullopt;
}

pass_identity identify_pass(const report_settings& s) {
    pass_identity pass;
    pass.label = label_of(s);
    if (is_set(s.build_label)) {
        pass.build = *s.build_label;
    } else {
        pass.build = folder_build(*s.xml_folder).value_or(pass.label);
    }
    pass.folder = to_xml_text(
        platform::resolved_path(*s.xml_folder).value_or(platform::absolute_path(*s.xml_folder)));
    pass.revision = is_set(s.build_revision) ? s.build_revision : revision_in_build(pass.build);
    pass.settings = read_pass_record(*s.xml_folder);
    // Set after the journal's record is read, since that assignment replaces the whole of
    // settings.
    pass.settings.judged = s.judging_rules();
    return pass;
}

status can_record(const report_settings& s) {
    const std::string& folder = *s.xml_folder;
    const auto found = platform::stat_path(folder);
    if (!found) {
        return fail("'xml_folder' '" + folder + "' does not exist - the pass is not recorded");
    }
    if (!found->is_folder) {
        return fail("'xml_folder' '" + folder + "' is not a folder - the pass is not recorded");
    }
    // Measured with the date on it: a dated label has a space and ten characters more, so its own
    // part may be 989 bytes at most.
    const std::string label = label_of(s);
    if (label.size() > k_longest_label) {
        return fail("'pass_label' is " + std::to_string(label.size()) +
                    " bytes long - a pass's label may be " + std::to_string(k_longest_label) +
                    " bytes at most");
    }
    return {};
}

}  // namespace history
