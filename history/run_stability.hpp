#pragma once

// Which runs of the latest pass are no news of the build, though they moved: those flaky on
// its build, whose reruns (rerun_changed) gave other results than their first run; and,
// where no reruns were made, those unstable, that changed often of late, but for a run that
// fails in a shape it never had in the covered passes.

#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "history/history_facts.hpp"
#include "history/history_reads.hpp"

namespace history {

// The flaky runs of every covered pass that ran its changed runs again, tonight's among
// them, and the runs whose reruns confirmed their change tonight (into `f`).
void find_flaky(const history_view& v, history_facts& f);

// By run: true for a run unstable tonight; none at all where tonight's changed runs were run
// again.
expected<std::vector<bool>> unstable_tonight(database& db, const history_view& v,
                                             const history_facts& f);

}  // namespace history
