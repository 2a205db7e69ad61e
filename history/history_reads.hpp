#pragma once

// The reads of the results history: the covered passes against every run seen in them,
// where each failing run's streak began, and what the comparison looks at of an outcome.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "results/outcome.hpp"
#include "results/result_record.hpp"

namespace history {

// The columns a pass is read by, and the pass a row of them holds.
inline constexpr const char* k_pass_columns =
    "SELECT id, label, build, recorded_at, folder, listing_id, revision FROM passes";

// A recorded pass as the history shows it.
struct pass_info {
    std::int64_t id = 0;
    std::string label;
    std::string build;
    std::string recorded_at;
    std::string folder;
    std::optional<std::int64_t> listing;  // what its listing said of its machines, when kept
    std::optional<std::string> revision;  // of its build, when it names one
    // What was a finding when it was recorded; none for a pass recorded before the history
    // kept it.
    std::optional<judging> judged;
};

// What the history knows of one outcome.
struct outcome_info {
    std::int64_t id = 0;
    // Failing or not, and its compared values, as the outcome model judged it recorded.
    judged_outcome judged;
    std::string sourcefile;
    std::string machine;
    std::optional<std::string> snapshot_path;
    // What the error report finds in its results, in words: "exit code 2", "timed out after
    // 30 seconds, memory leak"; empty for an outcome that passes.
    std::string findings;
    std::optional<std::string> exitcode;  // of its first result
};

// What one run used in one pass, in milliseconds and KiB; -1 where the pass has no figures.
struct cell_figures {
    std::int32_t wall_ms = -1;
    std::int32_t cpu_ms = -1;
    std::int32_t peak_kib = -1;
    bool known() const { return wall_ms >= 0; }
};

// The covered passes against every run seen in them.
struct history_view {
    // Oldest first; the first is the pass just before the covered ones when `baseline`,
    // there only to tell what changed in the first covered pass.
    std::vector<pass_info> passes;
    bool baseline = false;
    std::vector<std::string> run_names;  // in byte-wise order
    std::vector<std::int64_t> run_ids;
    std::vector<outcome_info> outcomes;
    // cells[run * passes.size() + pass]: index into `outcomes` plus 1; 0 when the run is
    // missing from that pass.
    std::vector<std::int32_t> cells;
    // figures[run * passes.size() + pass]: what the run used in that pass, as its cell.
    std::vector<cell_figures> figures;
    // The runs each pass ran again after it (rerun_changed): by (run, pass), each rerun's
    // index into `outcomes` plus 1, in the order made; and which passes ran any.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::int32_t>> reruns;
    std::vector<bool> rerun_passes;

    std::size_t pass_count() const { return passes.size(); }
    // What the run used in the pass; none when it is missing or has no figures.
    const cell_figures* figures_of(std::size_t run, std::size_t pass) const {
        const cell_figures& f = figures[run * passes.size() + pass];
        return f.known() ? &f : nullptr;
    }
    // The reruns of the run in the pass; none when it was not run again.
    std::vector<const outcome_info*> reruns_of(std::size_t run, std::size_t pass) const {
        std::vector<const outcome_info*> out;
        if (const auto found = reruns.find({run, pass}); found != reruns.end()) {
            for (const std::int32_t at : found->second) {
                out.push_back(&outcomes[static_cast<std::size_t>(at - 1)]);
            }
        }
        return out;
    }
    const outcome_info* cell(std::size_t run, std::size_t pass) const {
        const std::int32_t at = cells[run * passes.size() + pass];
        return at == 0 ? nullptr : &outcomes[static_cast<std::size_t>(at - 1)];
    }
};

// The latest `count` passes (at least one) against their runs. Read within one reading
// transaction, with what is read of them after, for one consistent look. Every outcome is
// judged by the latest pass's judging settings: an outcome of a pass recorded with other
// settings is judged again by its results' facts, so that a change of the settings is no
// change of the runs.
// The latest `count` passes, or those up to `last` (a pass's id).
expected<history_view> read_history(database& db, int count,
                                    std::optional<std::int64_t> last = std::nullopt);

// A run failing in the latest pass, with where its failing began.
struct regression {
    std::size_t run = 0;                   // index in the view
    std::optional<pass_info> since;        // the first pass of its failing streak
    std::optional<pass_info> last_passed;  // none: it failed in every recorded pass
};
expected<std::vector<regression>> read_regressions(database& db, const history_view& view);
pass_info pass_of(const db_row& row);

// What the comparison looks at of outcomes, as the records of their documents hold it:
// their compared values, and the root's source file and machine name; by outcome.
expected<std::unordered_map<std::int64_t, result_record>> read_compared(
    database& db, const std::vector<std::int64_t>& outcomes);

// The captured texts of an outcome's first result.
struct captured_texts {
    std::optional<std::string> out;
    std::optional<std::string> err;
};
// Those of each outcome asked for, read a few hundred at a time.
expected<std::unordered_map<std::int64_t, captured_texts>> read_texts(
    database& db, const std::vector<std::int64_t>& outcomes);

// The variant parts of each outcome's first result; none kept for outcomes recorded before
// the history kept parts.
expected<std::unordered_map<std::int64_t, variant_parts>> read_parts(
    database& db, const std::vector<std::int64_t>& outcomes);

// What the listing of a pass says its machines are built of, machine by machine; none when
// the pass was recorded without a listing.
using listing_map = std::unordered_map<std::string, std::vector<std::string>>;
expected<std::optional<listing_map>> read_listing(database& db, std::int64_t pass);

// How many recorded passes there are from the pass `first` to the pass `last`, both
// among them.
expected<std::size_t> passes_from(database& db, std::int64_t first, std::int64_t last);

}  // namespace history
