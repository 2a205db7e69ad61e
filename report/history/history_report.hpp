#pragma once

// The history report and the history page, written from the recorded passes alone, and the
// writer that records a folder's documents on their way to any report.

#include <memory>
#include <optional>
#include <string>

#include "database.hpp"
#include "history_store.hpp"
#include "report_writer.hpp"

namespace history {

// How the history ended when the database failed: the reason, for the one line the report
// builder prints about its database.
using database_failure = std::optional<std::string>;

// The history report (`page` false: plain lines, or DokuWiki with `dokuwiki_format`) or the
// history page, of the latest `history_passes` passes; written at the end, when any
// recording is committed. A failure of the database is put into `failed`.
std::unique_ptr<report_writer> make_history_writer(const report_options& options, database& db,
                                                   bool page, database_failure& failed);

// Hands every document to `inner` and records it in `recording` too; at the end the
// recording is committed before `inner` ends. A failure of the database is put into
// `failed`, and the inner writer's end is then not reached.
std::unique_ptr<report_writer> make_recording_writer(std::unique_ptr<report_writer> inner,
                                                     std::unique_ptr<pass_recording> recording,
                                                     const report_options& options,
                                                     database_failure& failed);

}  // namespace history
