#pragma once

// A pass as the history names it: its label, its build and its folder, by the settings or
// by default from the folder itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "history/pass_settings.hpp"
#include "report/report_settings.hpp"

namespace history {

struct pass_identity {
    std::string label;
    std::string build;
    std::string folder;                   // where its documents were, absolute
    std::optional<std::string> revision;  // of the build, as git names it, when known
    // What it was made and judged with: the runner's journal's record and the recording's
    // judging settings.
    pass_settings settings;
};

// The git revision a build label names: a label that is a commit hash (7 to 40 hexadecimal
// digits), or ends in one as `git describe` writes it ("v0.262-14-g1a2b3c4", "-dirty"
// after it allowed); none for any other label.
std::optional<std::string> revision_in_build(std::string_view label);

// The pass in the settings' folder as the history names it: its label and build by the
// settings, or by default the folder's last name and the build its listing names (the
// label when the listing names none, or cannot be read); its revision by `build_revision`,
// or the one its build label names; the settings its journal records and the settings'
// judging rules.
pass_identity identify_pass(const report_settings& settings);

// The time now in the strftime form, as the clock reads in UTC or where the recording runs:
// a pass's time of recording, a dated label's date.
enum class clock_zone { utc, local };
std::string now_in(const char* form, clock_zone zone);

// The longest label a pass may have, in bytes, on every engine.
inline constexpr std::size_t k_longest_label = 1000;

// Whether the settings' folder can be recorded as a pass: a failure, naming the setting,
// when `xml_folder` is no folder (a typo would record an empty night) or the label is
// longer than k_longest_label.
status can_record(const report_settings& settings);

}  // namespace history
