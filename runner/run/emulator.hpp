#pragma once

// The emulator's command lines: each one an argument vector that is started directly, and
// the text that shows it to the user.

#include <string>
#include <vector>

#include "common/platform.hpp"
#include "runner/plan/pass_plan.hpp"

struct run_info;

struct emulator_command {
    platform::program_call call;
    std::string text;  // as printed with `verbose`: `"exe" args > "out" 2> "err"`
};

// Splits `additional_options` at blanks; double quotes group a value holding blanks.
std::vector<std::string> split_options(const std::string& options);

// `"exe" -listxml > listing`, run in the start directory.
emulator_command listing_command(const pass_plan& pass, const std::string& listing_file);
// `"exe" -showconfig > output/ini`.
emulator_command default_ini_command(const pass_plan& pass, const std::string& ini_path);
// `"exe" -hashpath folder machine -listsoftware > output/machine_listsoftware.xml`.
emulator_command software_listing_command(const pass_plan& pass, const std::string& machine,
                                          const std::string& target);
// The command line of one test run, run in the run folder with both streams captured.
emulator_command test_run_command(const pass_plan& pass, const run_slot& slot, const run_info& run);

// The bounds of the runner's own emulator calls, which must never hang the pass: the
// listing of a large build takes a while, the others are quick.
inline constexpr int k_listing_timeout_seconds = 3600;
inline constexpr int k_helper_timeout_seconds = 600;
