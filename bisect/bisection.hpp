#pragma once

// The bisection of the night's groups to their first bad commits, all of them at once in one
// worktree: each revision is built once, and runs the first run of every group still open
// whose range holds it. A group's range is its good revision and the commits of the first
// parents from it to the bad revision, searched by halves. Its breakage is confirmed first
// on the builds of both ends; a step is bad only when the run fails as the group does (a
// run that fails another way is skipped, and said in the log); every step runs twice, and a
// step whose two runs disagree is skipped too. The answer is checked before it is given:
// the first bad commit gave the bad result twice and its parent the good result twice.

#include <string>
#include <vector>

#include "bisect/bisect_step.hpp"
#include "common/expected.hpp"
#include "history/bisections.hpp"

namespace bisect {

// What the bisection of each group found, in their order; every step told in the group's
// log. A failure when an interrupt or terminate signal ended it, or the settings were found
// wanting on the way (nothing is then to be recorded).
expected<std::vector<history::bisect_answer>> bisect_groups(const std::vector<group_case>& groups,
                                                            const bisect_settings& settings,
                                                            const std::string& scratch);

}  // namespace bisect
