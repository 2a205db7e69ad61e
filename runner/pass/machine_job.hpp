#pragma once

// The whole work of one machine, carried out step by step in one run slot: its software
// listing asked from the emulator, its plan made, then every run of the plan in order. The
// pass hands a job the outcome of each program it asked for and gets the next one back, so
// that many machines' jobs can wait for their emulators at once.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "results/run_figures.hpp"
#include "runner/listing/listing.hpp"
#include "runner/pass/machine_plan.hpp"
#include "runner/plan/pass_plan.hpp"
#include "runner/run/environment.hpp"
#include "runner/run/supervisor.hpp"
#include "runner/run/test_run.hpp"

// What a machine leaves for the pass: the lines its runs printed while it was not its turn
// to print, and its counts.
struct machine_tally {
    std::string log;
    int runs = 0;
    int failed_runs = 0;  // of its runs, those with a finding by the judging settings
    int unsaved_documents = 0;
    std::vector<std::string> saved_documents;  // their paths, in the order they were saved
    std::vector<run_figures> figures;          // of each run whose emulator was started
};

class machine_job {
  public:
    struct request {
        platform::program_call call;
        int timeout_seconds;
    };

    // With `pause_per_run` the pause file is looked at before every run, as a pass of one
    // machine at a time does.
    machine_job(const pass_plan& pass, const run_environment& environment,
                const driver_info& driver, std::size_t index, run_slot& slot, bool pause_per_run);
    // A job that carries out a plan made already: no software listing is asked for.
    machine_job(const pass_plan& pass, const run_environment& environment,
                const driver_info& driver, machine_plan plan, run_slot& slot, bool pause_per_run);

    // Carries the work on until it must wait for a program, and gives that program; none
    // when the machine is done. `outcome` is what became of the program asked for last.
    std::optional<request> advance(const process_outcome* outcome);

    std::size_t index() const { return index_; }
    const driver_info& driver() const { return driver_; }
    run_slot& slot() { return slot_; }
    bool planned() const { return plan_.has_value(); }
    bool done() const { return state_ == state::done; }
    // Why the pass cannot go on, when the folders a run needs could not be made again.
    const std::optional<failure>& aborted() const { return aborted_; }

    // What the machine leaves for the pass; the pass keeps it once the job is gone.
    machine_tally tally;

  private:
    enum class state { start, software_listing, steps, running, done };

    // Removes what an interrupted earlier try of this machine may have left.
    void remove_leftovers() const;
    std::optional<request> next_step();
    // The next emulator start of the current run, once the folders it needs are there.
    std::optional<request> start_current();
    // Counts what the start of the current run used.
    void count_usage(const process_outcome& ended);

    const pass_plan& pass_;
    const run_environment& environment_;
    const driver_info& driver_;
    std::size_t index_;
    run_slot& slot_;
    bool pause_per_run_;
    state state_ = state::start;
    std::optional<machine_plan> plan_;
    std::size_t step_ = 0;
    std::optional<test_run> current_;
    // What the current run's starts used, and how the worst of them ended; none while none
    // was started.
    std::optional<run_figures> used_;
    std::optional<failure> aborted_;
};
