#pragma once

// The report builder from its banner to its exit status.

#include "common/command_line.hpp"

// What brevlin is, for its --help and its banner.
extern const program_description k_report_program;

// The whole program after its banner; gives its exit status.
int report_main(int argc, char** argv);
