#pragma once

// A pass as the history names it: its label, its build and its folder, by the settings or
// by default from the folder itself.

#include <cstddef>
#include <string>

#include "expected.hpp"
#include "report_settings.hpp"

namespace history {

struct pass_identity {
    std::string label;
    std::string build;
    std::string folder;  // where its documents were, absolute
};

// The pass in the settings' folder as the history names it: its label and build by the
// settings, or by default the folder's last name and the build its listing names (the
// label when the listing names none, or cannot be read).
pass_identity identify_pass(const report_settings& settings);

// The longest label a pass may have, in bytes, on every engine.
inline constexpr std::size_t k_longest_label = 1000;

// Whether the settings' folder can be recorded as a pass: a failure, naming the setting,
// when `xml_folder` is no folder (a typo would record an empty night) or the label is
// longer than k_longest_label.
status can_record(const report_settings& settings);

}  // namespace history
