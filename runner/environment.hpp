#pragma once

// What every emulator run of a pass shares: the emulator INI, the debug script and
// OSDPROCESSORS.

#include <string>

// "vemu.ini" or "nolt.ini" by application type; ends the runner for an unknown type.
std::string ini_name();

// Writes the debug script and the INI and sets OSDPROCESSORS; ends the runner with
// "aborted" when a file cannot be made.
void prepare_run_environment();
