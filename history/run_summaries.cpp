/*
 * Keeps the run_summaries table, one row per run, in step with the recorded passes. While a pass
 * is recorded, add compares each run with the state given through known and queues a row only for
 * a new run or one that begins or ends failing; flush writes what is queued. rebuild_run_summaries
 * instead replaces the whole table by folding every recorded pass in order. Both ways have to come
 * to the same rows for the same passes.
 */
#include "history/run_summaries.hpp"

#include <unordered_map>

#include "history/db_queries.hpp"
#include "history/history_rows.hpp"

namespace history {

namespace {

constexpr std::size_t k_columns = 4;
constexpr std::size_t k_rows_at_once = 300;

constexpr const char* k_insert =
    "INSERT INTO run_summaries (run_id, first_pass, last_passed, failing_since)";
// A run that begins failing names the pass it last passed in; one that ends failing keeps
// that pass and fails since none.
constexpr const char* k_changed =
    " ON CONFLICT (run_id) DO UPDATE SET"
    " last_passed = COALESCE(excluded.last_passed, run_summaries.last_passed),"
    " failing_since = excluded.failing_since";

// Stores NULL for no pass, which the COALESCE in k_changed depends on: a 0 would overwrite the
// stored last_passed.
db_value pass_or_none(bool is, std::int64_t pass) {
    return is ? db_value(pass) : db_value();
}

}  // namespace

// A run not named through known counts as new and gets a row whether it fails or not. The caller
// has to call flush after the last add, or the rows still queued are lost.
status run_summary_rows::add(database& db, std::int64_t run, bool failing) {
    const auto known = failing_.find(run);
    db_value last_passed;
    if (known != failing_.end()) {
        if (known->second == failing) {
            return {};
        }
        if (failing) {
            // It passed when it was last recorded: in that pass, asked by pass.
            const db_value before[] = {run, pass_id_};
            const expected<std::optional<std::int64_t>> last = single_number(
                db,
                "SELECT p.id FROM passes p CROSS JOIN pass_runs pr WHERE pr.pass_id = p.id AND"
                " pr.run_id = $1 AND p.id < $2 ORDER BY p.id DESC LIMIT 1",
                before);
            if (!last) {
                return last.failed();
            }
            if (*last) {
                last_passed = **last;
            }
        }
    }
    // The values follow the column order of k_insert. pass_id_ as first_pass takes effect only for
    // a new run, as k_changed leaves that column alone on a conflict.
    pending_.insert(pending_.end(),
                    {run, pass_id_, std::move(last_passed), pass_or_none(failing, pass_id_)});
    // Each add queues exactly four values, so the size meets 4 * 300 = 1200 exactly.
    if (pending_.size() == k_columns * k_rows_at_once) {
        return flush(db);
    }
    return {};
}

status run_summary_rows::flush(database& db) {
    return insert_rows(db, k_insert, k_columns, pending_, k_changed);
}

status rebuild_run_summaries(database& db) {
    // Every run's passes in the order they were recorded, folded as a recording would.
    struct folded {
        run_summary summary;
        std::int64_t last_seen = 0;
    };
    std::unordered_map<std::int64_t, folded> summaries;
    if (status read =
            db.stream("SELECT pr.pass_id, pr.run_id, o.failing FROM pass_runs pr JOIN outcomes o"
                      " ON o.id = pr.outcome_id ORDER BY pr.pass_id",
                      {},
                      [&](const db_row& row) {
                          const std::int64_t pass = row.integer(0);
                          folded& f = summaries[row.integer(1)];
                          run_summary& s = f.summary;
                          const bool failing = row.integer(2) != 0;
                          // Pass ids are never 0 here, so 0 marks a run not seen before. Example:
                          // a run that passes in 1, fails in 2 and 3, passes in 4 and fails in 5
                          // ends with first_pass 1, failing_since 5 and last_passed 4.
                          if (f.last_seen == 0) {
                              s.first_pass = pass;
                              s.failing_since = failing ? pass : 0;
                          } else if (failing && s.failing_since == 0) {
                              s.failing_since = pass;
                              s.last_passed = f.last_seen;
                          } else if (!failing) {
                              s.failing_since = 0;
                          }
                          // Set last, as the branch for a new failure needs the pass before this
                          // one.
                          f.last_seen = pass;
                      });
        !read) {
        return read;
    }
    if (status cleared = db.query("DELETE FROM run_summaries", {}); !cleared) {
        return cleared;
    }
    std::vector<db_value> pending;
    for (const auto& [run, f] : summaries) {
        const run_summary& s = f.summary;
        pending.insert(pending.end(),
                       {run, s.first_pass, pass_or_none(s.last_passed != 0, s.last_passed),
                        pass_or_none(s.failing_since != 0, s.failing_since)});
        if (pending.size() == k_columns * k_rows_at_once) {
            if (status written = insert_rows(db, k_insert, k_columns, pending); !written) {
                return written;
            }
        }
    }
    // Writes the remainder. No conflict clause is needed: the table was emptied and the map holds
    // each run once.
    return insert_rows(db, k_insert, k_columns, pending);
}

}  // namespace history
