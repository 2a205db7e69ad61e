#pragma once

#include "pass_context.hpp"
#include "run_info.hpp"

// Writes the cfg file that sets the run's DIP switch or configuration into the run folder.
// True when a file was written, false when the run varies no switch of the kind or the
// configuration version is unknown.
bool write_switch_cfg(const pass_context& ctx, const run_slot& slot, const run_info& run,
                      switch_kind kind);
