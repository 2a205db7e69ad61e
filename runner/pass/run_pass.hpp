#pragma once

// The pass from start to end: the journals of the pass before removed, the output and
// temporary folders cleared, the listing written and read, the stop rule applied, the
// shard taken, the journal opened, the run environment made, the machines tested.

#include "pass_context.hpp"
#include "supervisor.hpp"

// From the clearing of the folders to the end of the pass: the listing, the selection, the
// environment and the variant loop. Gives how the runner ends.
runner_end run_test_pass(pass_context& ctx, process_supervisor& supervisor);
