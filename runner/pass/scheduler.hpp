#pragma once

// The variant loop over the whole driver list: `jobs` machines at a time, each in a run slot
// of its own, handed out in driver-list order (or the longest of an earlier pass first). A
// slot takes the next machine as soon as its own is done, whatever the machines before it
// still do. A machine's figures and its journal line are written the moment it is done;
// its lines are printed as one block once every machine before it has been printed, so the
// log reads as that of one machine at a time.

#include <optional>
#include <string>
#include <vector>

#include "runner/listing/listing.hpp"
#include "runner/pass/figures_file.hpp"
#include "runner/pass/journal.hpp"
#include "runner/pass/machine_plan.hpp"
#include "runner/plan/pass_plan.hpp"
#include "runner/run/environment.hpp"
#include "runner/run/supervisor.hpp"

// How many finished machines may wait for the machines before them to be printed, and how
// much of their log text they may hold, before no further machine is started. One machine
// that runs for `run_timeout` 300 while fourteen slots finish a quick machine every 0.1 s
// leaves about 42,000 waiting, with a few hundred bytes of log each.
struct waiting_bound {
    std::size_t machines = 100000;
    std::size_t log_bytes = std::size_t{64} << 20;
};

struct pass_totals {
    std::size_t machines_finished = 0;  // done, printed or not, and those a resume skipped
    int unsaved_documents = 0;
    std::vector<std::string> saved_documents;  // in the order the machines were printed
};

// The work the machines are handed out for: the pass, each machine planned as it starts; or
// the reruns after it, each machine's plan made already (`plans`, by driver-list index),
// whose journal lines are the reruns' documents and whose documents are no pass's.
struct rerun_work {
    const std::vector<machine_plan>* plans;
};

// Tests the machines, writing each one's figures and journal line as it is done; how the
// runner ends when a signal cut the pass short, none otherwise.
std::optional<runner_end> run_machines(const pass_plan& pass, const run_environment& environment,
                                       const driver_list& drivers, process_supervisor& supervisor,
                                       pass_journal& journal, figures_file& figures,
                                       pass_totals& totals, const waiting_bound& bound = {},
                                       std::optional<rerun_work> reruns = std::nullopt);

// How the runner ends after the signal: the pass's last line is printed first.
runner_end interrupted_end(const pass_totals& totals, std::size_t machines);
