#pragma once

// What every emulator run of a pass shares: the emulator INI, the debug script and
// OSDPROCESSORS.

#include <optional>
#include <string>

#include "pass_context.hpp"

// "vemu.ini" or "nolt.ini" by application type; none, after the message, for an unknown type.
std::optional<std::string> ini_name(flavour app_type);

// Writes the debug script and the INI and sets OSDPROCESSORS; how the runner ends, after
// the message, when that fails.
std::optional<runner_end> prepare_run_environment(pass_context& ctx);

// Makes again whatever of the temporary folder, the INI and the debug script a run has
// removed, before the next run needs them; false, after the message, when that fails.
bool restore_run_environment(const pass_context& ctx);
