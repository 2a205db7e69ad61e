#pragma once

// The start every program of the kit makes before its own work: the runtime set up, its
// lines shown as they are printed (also into a file), the standard options answered, and
// its banner, "<name> <version>". Being each program's top, it prints; nothing else in the
// common library does.

#include "common/command_line.hpp"

// The program's own work, after the banner; gives the exit status.
using program_body = int (*)(int argc, char** argv);

// Runs the program: the start above, then `body`. Gives the exit status.
int program_main(const program_description& program, int argc, char** argv, program_body body);
