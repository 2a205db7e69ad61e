#pragma once

// The runner's settings checked, and the folders they name made ready, before anything
// runs; with `verbose` the settings are shown on the way.

#include "pass_context.hpp"

enum class settings_check {
    ready,
    refused,           // after the message
    emulator_missing,  // after the message: the executable is not there
};

settings_check verify_settings(pass_context& ctx);
