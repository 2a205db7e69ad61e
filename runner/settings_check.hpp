#pragma once

// The runner's settings checked and its pass planned from them, the folders they name made
// ready, before anything runs; with `verbose` the settings are shown on the way.

#include <string>

#include "common/expected.hpp"
#include "common/notes.hpp"
#include "runner/arguments.hpp"
#include "runner/plan/pass_plan.hpp"

// The emulator's executable by its absolute path; a failure when it is not there.
expected<std::string> locate_executable(const runner_settings& settings,
                                        const std::string& start_directory);

// The pass planned from the settings (the executable located) and the runner's role: the
// settings checked, the output and temporary folders made ready. What the checks say on the
// way, the settings shown with `verbose` among it, is added to `said`; a failure when the
// pass cannot go on. The earlier pass's figures are read once the runner holds its locks.
expected<pass_plan> plan_pass(runner_settings settings, const runner_role& role,
                              const runner_place& place, notes& said);
