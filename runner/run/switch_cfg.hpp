#pragma once

#include "pass_context.hpp"
#include "run_info.hpp"

// Writes the cfg file that sets the run's DIP switch (kind 1) or configuration (kind 2)
// into the run folder. 1 when a file was written, 0 when the run varies no switch of the
// kind or the configuration version is unknown.
int write_switch_cfg(const pass_context& ctx, const run_slot& slot, const run_info& run,
                     switch_kind kind);
