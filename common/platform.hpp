#pragma once

// The one layer that talks to the operating system. Everything else in the kit goes through
// these calls; each concern has a header of its own, and this one brings them all.

#include "platform_console.hpp"
#include "platform_files.hpp"
#include "platform_process.hpp"
#include "platform_signals.hpp"
