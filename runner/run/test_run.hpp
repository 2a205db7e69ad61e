#pragma once

// One test run: the emulator started once (twice with save states), what it did recorded
// in a result document, its output stored or cleared. The run is carried out in steps so
// that the pass can wait for many emulators at once.
// Each step tells what it has to say for the machine's log in `said`, in order: the log
// line, the command with `verbose`, what could not be read or stored.

#include <libxml/tree.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "common/notes.hpp"
#include "common/walk.hpp"
#include "common/xml.hpp"
#include "runner/plan/pass_plan.hpp"
#include "runner/run/emulator.hpp"
#include "runner/run/environment.hpp"
#include "runner/run/run_info.hpp"
#include "runner/run/supervisor.hpp"

class test_run {
  public:
    // `rerun_document`, for a run made again: its document's name in the reruns' folder of
    // the output folder, where it is saved, and its output is not stored.
    test_run(const pass_plan& pass, const run_environment& environment, run_slot& slot,
             const run_info& run, std::optional<std::string> rerun_document = std::nullopt)
        : pass_(pass),
          environment_(environment),
          slot_(slot),
          run_(run),
          rerun_document_(std::move(rerun_document)) {}

    // The checks and the start of the result document; a failure when the run has no
    // machine name or no source file.
    status begin();
    // The log line, the run folder and its cfg files made, and the emulator start to make
    // next.
    emulator_command next_start(notes& said);
    // Records what became of that start (a "result" element and the description of the run
    // folder); true when a second start follows, for save states.
    bool ended(const process_outcome& outcome, notes& said);
    // Stores or clears the run folder and saves the result document: the document's path,
    // or a failure when the folder could not be stored (the document is then not saved
    // either, and the run folder is cleared) or the document could not be saved.
    expected<std::string> finish(notes& said);

    const run_info& run() const { return run_; }
    // The name of its document: the run's name with ".xml", or a rerun's.
    std::string document_name() const;
    // True when a result recorded so far has a finding, by the pass's judging settings, as
    // the reports will judge the document.
    bool failing() const { return failing_; }

  private:
    const pass_plan& pass_;
    const run_environment& environment_;
    run_slot& slot_;
    run_info run_;
    std::optional<std::string> rerun_document_;
    xml_doc doc_;
    xmlNode* output_ = nullptr;
    int starts_ = 0;
    bool failing_ = false;
    // Whole captures that were cut in the document, kept for the stored folder: the file
    // in the temporary folder and its name there.
    std::vector<std::pair<std::string, std::string>> kept_;
};

// The most of one captured stream a result document holds: its first and last halves
// of this, with the number of bytes left out between them in "stdout_cut" or "stderr_cut".
// libxml2 reads texts up to 1 GB back; this keeps every document readable with room.
inline constexpr std::int64_t k_capture_limit = 64 * 1024 * 1024;

// The "result" element of one emulator start: its exit code (and time limit when it was
// ended at it) and both captured texts. `cut` tells which of the two were cut.
xmlNode* make_result_element(const run_slot& slot, const process_outcome& outcome, bool (&cut)[2],
                             notes& said);
