#pragma once

// The pass from start to end: the journals of the pass before removed, the output and
// temporary folders cleared, the listing written and read, the stop rule applied, the
// shard taken, the journal opened, the run environment made, the machines tested.

#include <string>
#include <vector>

#include "runner/plan/pass_plan.hpp"
#include "runner/run/supervisor.hpp"

// What became of a pass.
struct pass_outcome {
    runner_end end;
    // The emulator could not be started at all for the runner's own call of it.
    bool emulator_not_started = false;
    // The result documents the pass saved, machine by machine in listing order.
    std::vector<std::string> saved_documents;
    std::string output_folder;  // where they are
};

// From the clearing of the folders to the end of the pass: the listing, the selection, the
// environment and the variant loop.
pass_outcome run_test_pass(const pass_plan& pass, process_supervisor& supervisor);
