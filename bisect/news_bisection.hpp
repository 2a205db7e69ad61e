#pragma once

// The bisect report (report_type 6): tonight's new groups of the results history, each
// bisected to its first bad commit, the answers recorded with the groups and told in the
// report, every step in a log beside it.

#include <cstdio>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "history/known_issues.hpp"
#include "report/report_settings.hpp"

namespace bisect {

// Bisects tonight's new groups of the history that are not answered yet, records each answer
// and tells them in `out`; a failure when the history cannot be read or an answer kept, the
// repository is in use by another bisection, or an interrupt ended it.
status bisect_news(const report_settings& settings, history::database& db,
                   const history::known_issues& known, std::FILE* out);

}  // namespace bisect
