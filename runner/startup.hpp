#pragma once

// The runner from its banner to its exit status.

#include "common/command_line.hpp"

// What vantrel is, for its --help and its banner.
extern const program_description k_runner_program;

// The whole program after its banner; gives its exit status. The temporary and run folders
// are removed on every way out once the settings were read.
int runner_main(int argc, char** argv);
