#pragma once

// What each run's recorded passes come to: the first pass it was recorded in, and while it
// fails, the pass its failing began in and the last pass it passed in before that. Only a
// run that begins or ends failing changes its summary, so that a recording writes a few
// rows a night; what a run did before the passes a report covers is read from one row, not
// from every pass of it.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"

namespace history {

// The summaries a pass recorded after every other changes, waiting to be written.
class run_summary_rows {
  public:
    explicit run_summary_rows(std::int64_t pass_id) : pass_id_(pass_id) {}

    // Whether the run failed when it was last recorded, as its summary says; read before
    // the pass's runs are added.
    void known(std::int64_t run, bool failing) { failing_[run] = failing; }
    // The run as the pass found it; written once a few hundred wait.
    status add(database& db, std::int64_t run, bool failing);
    status flush(database& db);

  private:
    std::int64_t pass_id_;
    std::unordered_map<std::int64_t, bool> failing_;  // by run
    std::vector<db_value> pending_;
};

// Works every run's summary out again from all its passes: after a pass recorded again,
// which may have been any of them, and when the summaries are first made.
status rebuild_run_summaries(database& db);

// A run's summary; a pass of none is 0.
struct run_summary {
    std::int64_t first_pass = 0;
    std::int64_t failing_since = 0;  // 0: it passed in its last recorded pass
    std::int64_t last_passed = 0;    // before its failing began; 0: it never passed before
};

}  // namespace history
