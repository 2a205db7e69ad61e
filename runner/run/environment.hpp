#pragma once

// What every emulator run of a pass shares: the emulator INI, the debug script and
// OSDPROCESSORS.

#include <string>

#include "expected.hpp"
#include "notes.hpp"
#include "pass_context.hpp"

// "vemu.ini" or "nolt.ini" by application type; a failure for an unknown type.
expected<std::string> ini_name(flavour app_type);

// Writes the debug script and the INI and sets OSDPROCESSORS, with what the pass logs on the
// way in `said`; a failure when any of it could not be done. The application type is known.
status prepare_run_environment(pass_context& ctx, notes& said);

// Makes again whatever of the temporary folder, the INI and the debug script a run has
// removed, before the next run needs them.
status restore_run_environment(const pass_context& ctx);
