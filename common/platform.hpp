#pragma once

// The one layer that talks to the operating system. Everything else in the kit goes through
// these calls; each concern has a header of its own, and this one brings them all.

#include "common/platform_console.hpp"
#include "common/platform_files.hpp"
#include "common/platform_process.hpp"
#include "common/platform_signals.hpp"
