#pragma once

// The writer that records a folder's documents into the results history on their way to
// any report.

#include <functional>
#include <memory>

#include "common/expected.hpp"
#include "history/pass_recording.hpp"
#include "report/report_writer.hpp"

namespace history {

// Hands every document to `inner` and records it too, a document that does not parse as
// such, in the recording `start` begins: on the recording's own thread, while the walk
// lists and reads the first documents. At the end the recording is committed while
// `inner` ends. A failure of the database fails the report: its file is not kept.
using recording_start = std::function<expected<std::unique_ptr<pass_recording>>()>;
std::unique_ptr<report_writer> make_recording_writer(std::unique_ptr<report_writer> inner,
                                                     recording_start start,
                                                     const report_options& options);

}  // namespace history
