#pragma once

// The bisect step: after a pass, each result document it saved is compared with the
// document of the same name in a reference folder, by the comparison report's rules.

#include <string>

#include "common/notes.hpp"
#include "results/outcome.hpp"
#include "runner/pass/run_pass.hpp"
#include "runner/plan/pass_plan.hpp"

// What `git bisect run` takes as "cannot be tested here".
inline constexpr int k_exit_untestable = 125;
// Above 127: what stops `git bisect run`, when no commit can be judged: the settings or the
// folders were refused, or the pass could not go on for a reason that is not the build's,
// or the reference folder is not there or not one, is the pass's own, or holds a document
// that does not parse. Only a comparison gives 0 or 1.
inline constexpr int k_exit_cannot_judge = 128;

// The reference folder checked before the pass; a failure, and the runner ends with
// k_exit_cannot_judge, when no pass could be judged against it.
status check_reference(const std::string& folder, const std::string& output_folder);

// Prints the comparison of every saved document that differs from its namesake in
// `folder` (the reference's values as old, the pass's as new), and gives the status: 0 when
// all are the same, 1 when any differs or is missing there, k_exit_untestable when the
// emulator could not be started or the pass saved no document, k_exit_cannot_judge when a
// reference document does not parse. A pass that failed in another way keeps its own end.
// A run fails by the judging settings `rules`, as the report builder's of the same names
// judge it. The comparison's lines are added to `said`; why a build cannot be judged is the
// end's.
runner_end compare_against(const pass_outcome& pass, const std::string& folder,
                           const judging& rules, notes& said);
