#include "history/run_summaries.hpp"

#include <unordered_map>

#include "history/history_rows.hpp"

namespace history {

namespace {

constexpr std::size_t k_columns = 4;
constexpr std::size_t k_rows_at_once = 300;

constexpr const char* k_insert =
    "INSERT INTO run_summaries (run_id, first_pass, last_passed, failing_since)";
// A pass later than any before it: passing, it is the last passed and nothing fails since;
// failing, it is the first failing one unless an earlier one since the last pass is.
constexpr const char* k_later_pass =
    " ON CONFLICT (run_id) DO UPDATE SET"
    " last_passed = COALESCE(excluded.last_passed, run_summaries.last_passed),"
    " failing_since = CASE WHEN excluded.last_passed IS NOT NULL THEN NULL"
    " ELSE COALESCE(run_summaries.failing_since, excluded.failing_since) END";

db_value pass_or_none(bool is, std::int64_t pass) {
    return is ? db_value(pass) : db_value();
}

}  // namespace

status run_summary_rows::add(database& db, std::int64_t run, bool failing) {
    pending_.insert(pending_.end(), {run, pass_id_, pass_or_none(!failing, pass_id_),
                                     pass_or_none(failing, pass_id_)});
    if (pending_.size() == k_columns * k_rows_at_once) {
        return flush(db);
    }
    return {};
}

status run_summary_rows::flush(database& db) {
    return insert_rows(db, k_insert, k_columns, pending_, k_later_pass);
}

status rebuild_run_summaries(database& db) {
    // Every run's passes in the order they were recorded, folded as a recording would.
    std::unordered_map<std::int64_t, run_summary> summaries;
    if (status read =
            db.stream("SELECT pr.pass_id, pr.run_id, o.failing FROM pass_runs pr JOIN outcomes o"
                      " ON o.id = pr.outcome_id ORDER BY pr.pass_id",
                      {},
                      [&](const db_row& row) {
                          const std::int64_t pass = row.integer(0);
                          run_summary& s = summaries[row.integer(1)];
                          if (s.first_pass == 0) {
                              s.first_pass = pass;
                          }
                          if (row.integer(2) == 0) {
                              s.last_passed = pass;
                              s.failing_since = 0;
                          } else if (s.failing_since == 0) {
                              s.failing_since = pass;
                          }
                      });
        !read) {
        return read;
    }
    if (status cleared = db.query("DELETE FROM run_summaries", {}); !cleared) {
        return cleared;
    }
    std::vector<db_value> pending;
    for (const auto& [run, s] : summaries) {
        pending.insert(pending.end(),
                       {run, s.first_pass, pass_or_none(s.last_passed != 0, s.last_passed),
                        pass_or_none(s.failing_since != 0, s.failing_since)});
        if (pending.size() == k_columns * k_rows_at_once) {
            if (status written = insert_rows(db, k_insert, k_columns, pending); !written) {
                return written;
            }
        }
    }
    return insert_rows(db, k_insert, k_columns, pending);
}

}  // namespace history
