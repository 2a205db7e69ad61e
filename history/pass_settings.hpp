#pragma once

// The settings a pass was made and judged with, kept with it in the history: the runner's
// settings that a bisect step of the pass takes and the folder the runner started in, as its
// journal records them, and the report builder's judging settings of the recording. The
// history judges each pass by its own rules, and a step runs the night's pass again.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "results/outcome.hpp"

namespace history {

using named_values = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct pass_settings {
    // The runner's settings a step takes, by name, as the journal wrote them (a path made
    // absolute); none of them for a folder without a journal, or one of an older runner.
    named_values runner;
    std::optional<std::string> start_folder;
    // What was a finding when the pass was recorded; none for a pass recorded before the
    // history kept it.
    std::optional<judging> judged;
};

// What the journal of the folder records: the pass's own journal, else the first shard's
// (every shard's records the same). Nothing where there is no journal, or it cannot be read.
pass_settings read_pass_record(const std::string& folder);

// The judging settings in the words the settings file and the news give them.
named_values judging_values(const judging& rules);
// The rules of those words; none when a name is not one of them.
std::optional<judging> judging_of(const named_values& values);

// Keeps the settings with the pass, in place of any it had.
status store_pass_settings(database& db, std::int64_t pass_id, const pass_settings& settings);
// The settings kept with the pass.
expected<pass_settings> load_pass_settings(database& db, std::int64_t pass_id);

// The judging settings that differ from one pass's to the next, in words:
// "show_memleaks 0 -> 1", in the order of the settings; empty when they are the same or
// either pass's are not known.
std::vector<std::string> judging_changes(const std::optional<judging>& before,
                                         const std::optional<judging>& now);

}  // namespace history
