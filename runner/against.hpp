#pragma once

// The bisect step: after a pass, each result document it saved is compared with the
// document of the same name in a reference folder, by the comparison report's rules.

#include <string>

#include "pass_context.hpp"
#include "run_pass.hpp"

// What `git bisect run` takes as "cannot be tested here".
inline constexpr int k_exit_untestable = 125;

// Prints the comparison of every saved document that differs from its namesake in
// `folder` (the reference's values as old, the pass's as new), and gives the status: 0 when
// all are the same, 1 when any differs or is missing there, k_exit_untestable when the
// emulator could not be started or the pass saved no document. A pass that failed in
// another way keeps its own end.
runner_end compare_against(const pass_outcome& pass, const std::string& folder);
