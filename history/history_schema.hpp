#pragma once

// The results history's tables, and the opening of a database that brings them to this
// build's version:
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
//   component_sets  id, digest (unique), names: the components some machines are built of
//   listings        id, digest (unique): what a pass's listing says of its machines
//   listing_machines listing_id, machine, set_id: each machine's components in a listing
//   bisections      id, pass_id, group_key (unique together), run_name, answer, commit_hash,
//                   subject, author, commit_date, builds, skips, reason, log: what the
//                   bisection of a group of a pass's news found (version 6)
//   pass_settings   pass_id, program, position, name, value: the settings the pass was made
//                   and judged with, the runner's that a bisect step takes, the judging
//                   ones and the start folder (version 7, with outcome_results.facts: what
//                   each result finds by every rule)
//   pass_reruns     pass_id, run_id, position, outcome_id: the runs a pass ran again after it,
//                   each rerun's outcome in the order made (version 8)
//
// Since version 2 a pass names its listing (passes.listing_id, none where its folder had
// none), and each result keeps its variant parts (outcome_results.parts); since version 3
// each run of a pass its figures (pass_runs.wall_ms, cpu_ms, peak_kib); version 4 reads the
// parts of older results back from their variant text; version 5 keeps the revision of a
// pass's build (passes.revision) and what tells a listing's file (listings.source_key).
//
// A pass whose run gives the same outcome as before adds one row of three numbers for it.

#include <memory>
#include <string>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "report/report_settings.hpp"

namespace history {

// The version of the schema this build writes; older ones are brought up to it.
inline constexpr int k_schema_version = 11;

// Whether opening makes an SQLite file that is not there: a recording does; the history's
// forms and the bisection, which only read, refuse one that is not there.
enum class opening { may_create, existing };

// Opens the database and brings its schema to this build's version; a failure when it
// cannot be opened, is not there to be read, or its schema is newer than this build's.
expected<std::unique_ptr<database>> open_history(const std::string& target,
                                                 opening how = opening::may_create);

// Counts a change of the history (a pass recorded, a mark set or taken back) in the
// transaction that makes it; what a reader kept of it is stale once the count moved.
status note_change(database& db);
expected<std::int64_t> changes_of(database& db);

}  // namespace history

// A failure of the results history: "could not use the database '<target>': <why>", the
// target shown without its password.
failure database_failure(const report_settings& settings, const std::string& why);

namespace history {}  // namespace history
