#pragma once

// One pass recorded into the results history: every run of it with its outcome, each
// distinct outcome and captured text stored once, however many passes share it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "history/listing_reader.hpp"
#include "history/pass_identity.hpp"
#include "history/run_summaries.hpp"
#include "report/report_settings.hpp"
#include "results/result_record.hpp"

namespace history {

struct stored_outcome;

// One pass being recorded, in one transaction: all of it is there once `commit` is done,
// and nothing of it before (nor when the process ends first).
class pass_recording {
  public:
    // Starts the transaction, waiting for any other recording to end, and removes a pass of
    // the same label.
    static expected<std::unique_ptr<pass_recording>> begin(database& db, const pass_identity& pass);
    ~pass_recording();
    pass_recording(const pass_recording&) = delete;
    pass_recording& operator=(const pass_recording&) = delete;

    // Adds one document, none when it does not parse; its failing results are those the
    // error report lists with the options' settings. The runs' figures are taken from the
    // options once they hold them: until then the runs wait. After a failure, nothing more
    // may be added or committed.
    status add(const std::string& file_name, const std::optional<result_record>& record,
               const report_options& options);
    // Keeps what the pass's listing says of its machines, once for listings that say the
    // same, and the key of the file it was read from (listing_reader.hpp).
    status add_listing(const std::vector<machine_components>& machines,
                       const std::optional<std::string>& key);
    // The listing kept before whose file had the key; none when no listing had. Only reads
    // what `begin` found: safe beside the recording's own thread.
    std::optional<std::int64_t> listing_of_key(const std::string& key) const;
    // Keeps the pass's listing as one kept before.
    status use_listing(std::int64_t listing);
    // Writes the runs still waiting, with the options' figures, and commits.
    status commit(const report_options& options);

  private:
    pass_recording(database& db, transaction writing, std::int64_t pass_id, bool replaced,
                   std::string folder);
    // Keeps the run's reruns, as the runner kept them beside the pass's documents.
    status add_reruns(std::int64_t run, const std::string& run_name, const report_options& options);
    expected<std::int64_t> run_id(const std::string& name);
    // The id of the outcome, added with its results unless an earlier pass had it.
    expected<std::int64_t> outcome_id(const stored_outcome& outcome);
    // The id of the captured text (NULL for none), stored once however many results have it.
    expected<db_value> text_id(const std::optional<std::string>& body,
                               const std::optional<std::string>& digest);
    // Writes the runs of the pass that wait in `pending_`, with their figures.
    status flush(const report_options& options);
    // Adds a listing that no pass had before, with the sets of components not yet kept;
    // gives its id.
    expected<std::int64_t> add_listing_rows(
        const std::string& digest, const std::map<std::string, std::string>& digest_of_machine,
        const std::unordered_map<std::string, std::string>& names_of_set);

    // Runs of the pass written in one statement.
    static constexpr std::size_t k_rows_at_once = 300;
    // A run of the pass: the pass, the run, its outcome and its three figures.
    static constexpr std::size_t k_pass_run_columns = 6;

    database& db_;
    transaction writing_;
    std::int64_t pass_id_;
    bool replaced_;
    std::string folder_;  // of the pass's documents
    bool keeps_reruns_;   // the folder has reruns' documents to look for
    // A run of the pass not yet written: its figures are looked up as it is.
    struct pending_run {
        std::int64_t run, outcome;
        std::string file_name;
    };
    std::vector<pending_run> pending_;
    run_summary_rows summaries_;  // a new pass's; a pass recorded again makes them anew
    std::int64_t runs_ = 0;
    std::int64_t failing_ = 0;
    struct caches;
    std::unique_ptr<caches> caches_;
};

}  // namespace history
