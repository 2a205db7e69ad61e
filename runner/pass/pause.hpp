#pragma once

// The pause the user asks for with the file "pause.<pid>" in the start folder: a notice, and
// the pass waits for a key (at once without a terminal).

#include "runner/plan/pass_plan.hpp"

// True when the pause file is there.
bool pause_file_found(const pass_plan& pass);

// The notice that the pass waits for a key. Printed once the terminal takes keys, so that a
// key typed as soon as the notice shows is not lost.
void print_pause_notice();

// While the pause file exists: the notice, and a key waited for.
void wait_while_paused(const pass_plan& pass);
