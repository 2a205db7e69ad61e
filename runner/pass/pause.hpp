#pragma once

// The pause the user asks for with the file "pause.<pid>" in the start folder: a notice, and
// the pass waits for a key (at once without a terminal).

#include "pass_context.hpp"

// True when the pause file is there; the notice is then printed.
bool pause_asked(const pass_context& ctx);

// While the pause file exists: the notice, and a key waited for.
void wait_while_paused(const pass_context& ctx);
