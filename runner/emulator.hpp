#pragma once

// The emulator's command lines: each one an argument vector that is started directly, and
// the text that shows it to the user.

#include <string>
#include <vector>

#include "platform.hpp"

struct run_info;

struct emulator_command {
    platform::program_call call;
    std::string text;  // as printed with `verbose`: `"exe" args > "out" 2> "err"`
};

// Splits `additional_options` at blanks; double quotes group a value holding blanks.
std::vector<std::string> split_options(const std::string& options);

// `"exe" -listxml > listing`, run in the start directory.
emulator_command listing_command(const std::string& listing_file);
// `"exe" -showconfig > output/ini`.
emulator_command default_ini_command(const std::string& ini_path);
// `"exe" -hashpath folder machine -listsoftware > output/machine_listsoftware.xml`.
emulator_command software_listing_command(const std::string& machine, const std::string& target);
// The command line of one test run, run in the run folder with both streams captured.
emulator_command test_run_command(const run_info& run);

// Starts the command and gives the exit code to record.
int run_emulator_command(const emulator_command& command);
