#pragma once

// The results history kept in a database: every recorded pass with each of its runs, and
// each distinct outcome of a run stored once, however many passes share it.
//
//   passes          id, label (unique), build, recorded_at, folder, runs, failing
//   runs            id, name (unique): the run's document name without ".xml"
//   texts           id, digest (unique), body: each captured text once, however many
//                   results have it
//   outcomes        id, digest (unique), machine, sourcefile, failing, the compared values
//                   (exitcode, timeout, stderr_id, png_crc), snapshot_path, compared_digest
//   outcome_results outcome_id, position, variant, exitcode, timeout, findings,
//                   snapshot_crcs, stdout_id, stderr_id: each result of the document
//   pass_runs       pass_id, run_id, outcome_id: the run's outcome in the pass
//
// A pass whose run gives the same outcome as before adds one row of three numbers for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database.hpp"
#include "report_settings.hpp"
#include "result_record.hpp"

namespace history {

// The version of the schema this build writes; older ones are brought up to it.
inline constexpr int k_schema_version = 1;

// Opens the database and brings its schema to this build's version; none, with the reason,
// when it cannot be opened or its schema is newer than this build's.
std::unique_ptr<database> open_history(const std::string& target, std::string& error);

struct pass_identity {
    std::string label;
    std::string build;
    std::string folder;  // where its documents were, absolute
};

// One pass being recorded, in one transaction: all of it is there once `commit` returns
// without a reason, and nothing of it before (nor when the process ends first).
class pass_recording {
  public:
    // Starts the transaction, waiting for any other recording to end, and removes a pass of
    // the same label; none, with the reason, when that fails.
    static std::unique_ptr<pass_recording> begin(database& db, const pass_identity& pass,
                                                 std::string& error);
    ~pass_recording();

    // Adds one document; its failing results are those the error report lists with the
    // options' settings. A failure is kept for `commit` to give.
    void add(const result_record& record, const report_options& options);
    std::optional<std::string> commit();

  private:
    pass_recording(database& db, std::int64_t pass_id, bool replaced);
    std::optional<std::int64_t> run_id(const std::string& name);
    std::optional<std::int64_t> outcome_id(const result_record& record,
                                           const report_options& options, bool& failing);
    // The id of the captured text (NULL for none), stored once however many results have it.
    std::optional<db_value> text_id(const std::optional<std::string>& body,
                                    const std::optional<std::string>& digest);

    database& db_;
    std::int64_t pass_id_;
    bool replaced_;
    bool committed_ = false;
    // Writes the runs of the pass that wait in `pending_`.
    void flush();
    // Runs of the pass written in one statement.
    static constexpr std::size_t k_rows_at_once = 300;

    std::optional<std::string> failure_;
    std::vector<db_value> pending_;  // pass, run and outcome of each run not yet written
    std::int64_t runs_ = 0;
    std::int64_t failing_ = 0;
    struct caches;
    std::unique_ptr<caches> caches_;
};

// A recorded pass as the history shows it.
struct pass_info {
    std::int64_t id = 0;
    std::string label;
    std::string build;
    std::string recorded_at;
    std::string folder;
};

// What the history knows of one outcome.
struct outcome_info {
    std::int64_t id = 0;
    bool failing = false;
    int compared = 0;  // the same number for outcomes with the same compared values
    std::string sourcefile;
    std::optional<std::string> snapshot_path;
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

    std::size_t pass_count() const { return passes.size(); }
    const outcome_info* cell(std::size_t run, std::size_t pass) const {
        const std::int32_t at = cells[run * passes.size() + pass];
        return at == 0 ? nullptr : &outcomes[static_cast<std::size_t>(at - 1)];
    }
};

// The latest `count` passes (at least one); the reason when it failed. Read within one
// reading transaction, with what is read of them after, for one consistent look.
std::optional<std::string> read_history(database& db, int count, history_view& view);

// A run failing in the latest pass, with where its failing began.
struct regression {
    std::size_t run = 0;                   // index in the view
    std::optional<pass_info> since;        // the first pass of its failing streak
    std::optional<pass_info> last_passed;  // none: it failed in every recorded pass
};
std::optional<std::string> read_regressions(database& db, const history_view& view,
                                            std::vector<regression>& found);

// What the comparison shows of an outcome: its compared values in the comparison's order,
// then its source file and machine name.
std::optional<std::string> read_compared(database& db, std::int64_t outcome,
                                         std::vector<std::optional<std::string>>& values);

}  // namespace history
