#pragma once

// One test run: the emulator started once (twice with save states), what it did recorded
// in a result document, its output stored or cleared.

#include <libxml/tree.h>

#include "run_info.hpp"
#include "walk.hpp"

// 1 when the emulator ran and the result document was written; 0 when the run has no
// machine name or no source file.
int run_test(const run_info& run);

// Starts the emulator for the run and hands back a new "result" element; always 1.
int run_emulator(const run_info& run, xmlNode*& result);

// Walk callback of store_output 2: deletes all but the "snap" folders. `user_data` points
// at an int flag: non-zero to remove the walked folder at its end.
void prune_output_entry(const directory_entry& entry);
