#pragma once

// The reruns after a pass (`rerun_changed`): every run whose judged outcome or compared values
// differ from its document in the pass before is run again, in the same slots and run folders
// as any run, and its reruns' documents and figures are kept in the reruns' folder of the
// output folder. A rerun that gives the pass before's result makes the run flaky on this
// build; reruns that all give the first run's result confirm its change. The journal keeps
// each rerun as it is saved, so that a resumed pass neither loses nor repeats one.

#include <optional>
#include <string>
#include <vector>

#include "runner/listing/listing.hpp"
#include "runner/pass/figures_file.hpp"
#include "runner/pass/journal.hpp"
#include "runner/pass/scheduler.hpp"
#include "runner/plan/pass_plan.hpp"
#include "runner/run/environment.hpp"
#include "runner/run/supervisor.hpp"

// The folder of the pass before the reruns are chosen against: `rerun_reference`, else
// `figures_folder`; none when neither is given.
std::optional<std::string> rerun_reference_of(const pass_plan& pass);

// The reruns of this runner's machines (`drivers`: a shard's its own), after their pass;
// how the runner ends when a signal cut them short, none otherwise.
std::optional<runner_end> rerun_changed_runs(const pass_plan& pass,
                                             const run_environment& environment,
                                             const driver_list& drivers,
                                             process_supervisor& supervisor, pass_journal& journal,
                                             pass_totals& totals);
