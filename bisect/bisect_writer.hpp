#pragma once

// The bisect report (report_type 6): tonight's new groups of the results history, each
// bisected to its first bad commit, the answers recorded with the groups and told in the
// report, every step in a log beside it.

#include <memory>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "report/report_writer.hpp"

namespace bisect {

expected<std::unique_ptr<report_writer>> make_bisect_writer(const report_options& options,
                                                            history::database& db);

}  // namespace bisect
