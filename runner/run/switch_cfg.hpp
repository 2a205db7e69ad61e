#pragma once

#include "common/expected.hpp"
#include "runner/run/environment.hpp"
#include "runner/run/run_info.hpp"

// Writes the cfg file that sets the run's DIP switch or configuration into the run folder,
// when the run varies a switch of the kind; done also when it varies none. A failure when
// the configuration version is unknown or the file could not be saved.
status write_switch_cfg(const run_environment& environment, const run_slot& slot,
                        const run_info& run, switch_kind kind);
