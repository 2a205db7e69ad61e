#pragma once

// What each run's recorded passes come to: the first pass it was recorded in, the last it
// passed in, and the first it failed in since then. A recording keeps them as it goes, so
// that what a run did before the passes a report covers is read from one row, not from
// every pass of it.

#include <cstdint>
#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"

namespace history {

// The rows of the runs of a pass recorded after every other, waiting to be written.
class run_summary_rows {
  public:
    explicit run_summary_rows(std::int64_t pass_id) : pass_id_(pass_id) {}

    // The run as the pass found it; written once a few hundred wait.
    status add(database& db, std::int64_t run, bool failing);
    status flush(database& db);

  private:
    std::int64_t pass_id_;
    std::vector<db_value> pending_;
};

// Works every run's summary out again from all its passes: after a pass recorded again,
// which may have been any of them, and when the summaries are first made.
status rebuild_run_summaries(database& db);

// A run's summary; a pass of none is 0.
struct run_summary {
    std::int64_t first_pass = 0;
    std::int64_t last_passed = 0;    // 0: it never passed
    std::int64_t failing_since = 0;  // 0: it passed in its last recorded pass
};

}  // namespace history
