#pragma once

// The bisection of one group of a pass's news to its first bad commit: its breakage
// confirmed on the builds of both ends, then each step checked out in a private worktree,
// built, one run of the group made with the pass's own settings, and judged against the
// run's recorded outcomes.

#include <cstdint>
#include <string>

#include "common/expected.hpp"
#include "history/bisections.hpp"
#include "history/pass_settings.hpp"
#include "results/outcome.hpp"

namespace bisect {

struct bisect_settings {
    std::string repository;     // the emulator's git repository
    std::string build_command;  // run by /bin/sh in the worktree
    std::string emulator;       // the built emulator, relative to the worktree
    std::string runner;         // the runner's program
    std::int64_t build_ms = 0;  // the limit of a build
    std::int64_t run_ms = 0;    // the limit of a run
    std::int64_t deadline = 0;  // of the night's bisections, in monotonic milliseconds
    judging rules;
};

struct group_to_bisect {
    std::string words;     // the group as the history names it
    std::string run_name;  // the run bisected: its document is <run_name>.xml
    std::string machine;
    std::string good_revision, bad_revision;
    judged_outcome good, bad;  // the run's recorded outcomes at either end
    // What the bad pass was made and judged with: the step runs it again so.
    history::pass_settings settings;
};

// What the bisection found, its steps told in `log`; a failure when an interrupt or
// terminate signal ended it (nothing is then to be recorded) or the scratch folder could not
// be made. The worktree is gone either way.
expected<history::bisect_answer> bisect_group(const group_to_bisect& group,
                                              const bisect_settings& settings,
                                              const std::string& scratch, const std::string& log);

}  // namespace bisect
