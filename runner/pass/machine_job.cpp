/*
 * Carries one machine's work forward without waiting for programs itself: advance() takes the
 * outcome of the last program and returns the next request, or none once the job is done. The
 * state leads from an optional software listing through planning to the steps, and a run goes
 * round between start_current() and the run's own ended() until it wants no further start.
 * next_step() prints message steps as it passes them and stops at the first run that can begin.
 * The counts and figures gather in the tally as the runs end.
 */
#include "runner/pass/machine_job.hpp"

#include <algorithm>

#include "common/console.hpp"
#include "common/platform.hpp"
#include "common/walk.hpp"
#include "runner/pass/pause.hpp"
#include "runner/run/emulator.hpp"
#include "runner/run/environment.hpp"

machine_job::machine_job(const pass_plan& pass, const run_environment& environment,
                         const driver_info& driver, std::size_t index, run_slot& slot,
                         bool pause_per_run)
    : pass_(pass),
      environment_(environment),
      driver_(driver),
      index_(index),
      slot_(slot),
      pause_per_run_(pause_per_run) {}

// The job starts in the steps state, so the first advance() goes straight to next_step(): nothing
// is planned and no leftovers are removed. The index is 0 for every such job.
machine_job::machine_job(const pass_plan& pass, const run_environment& environment,
                         const driver_info& driver, machine_plan plan, run_slot& slot,
                         bool pause_per_run)
    : machine_job(pass, environment, driver, 0, slot, pause_per_run) {
    plan_ = std::move(plan);
    state_ = state::steps;
}

// Needs plan_ to be set, since the names to remove come from the planned runs.
void machine_job::remove_leftovers() const {
    for (const planned_step& step : plan_->steps) {
        if (!step.test) {
            continue;
        }
        const std::string name = run_name(step.test->run);
        const std::string stored = join_path(pass_.output_folder(), name);
        if (platform::path_exists(stored)) {
            console::lines(clear_folder(stored, clearing::folder_too));
        }
        // What is not there needs no removing; what cannot go is replaced by the run.
        (void)platform::remove_file(stored + ".xml");
        (void)platform::remove_file(platform::partial_path(stored + ".xml"));
    }
}

std::optional<machine_job::request> machine_job::next_step() {
    while (step_ < plan_->steps.size()) {
        const planned_step& step = plan_->steps[step_];
        if (!step.test) {
            console::line(step.message);
            ++step_;
            continue;
        }
        // The view's device list points into plan_->steps, so the plan must stay unchanged while
        // this run is in hand.
        current_.emplace(pass_, environment_, slot_, step.test->view(), step.test->rerun_document);
        // A run that cannot begin is told and passed over; it adds nothing to the tally, and the
        // machine goes on with its next step.
        if (const status begun = current_->begin(); !begun) {
            console::line(begun.error());
            current_.reset();
            ++step_;
            continue;
        }
        // Looked at before the first start of a run only; further starts of the same run come from
        // advance() and do not pause.
        if (pause_per_run_) {
            wait_while_paused(pass_);
        }
        // Set before start_current(), which may change the state to done; the other order would
        // overwrite that.
        state_ = state::running;
        return start_current();
    }
    state_ = state::done;
    return std::nullopt;
}

std::optional<machine_job::request> machine_job::start_current() {
    // A run may have removed what every run needs; a run without it would be recorded as
    // a failure the emulator never had.
    if (const status restored = restore_run_environment(pass_, environment_); !restored) {
        // The job ends here with steps still open, so done() alone does not tell that the machine
        // was finished: aborted() has to be asked too.
        aborted_ = restored.failed();
        state_ = state::done;
        current_.reset();
        return std::nullopt;
    }
    notes said;
    emulator_command command = current_->next_start(said);
    console::lines(said);
    return request{std::move(command.call), pass_.settings.run_timeout};
}

// Adds up the starts of one run: times are summed and the peak is the highest. Starts of 3000 and
// 2000 ms with peaks of 100 and 80 KiB give 5000 ms and 100 KiB. A program that never started
// leaves used_ empty, so such a run gets no figures.
void machine_job::count_usage(const process_outcome& ended) {
    if (!ended.status.started) {
        return;
    }
    if (!used_) {
        used_.emplace();
        used_->machine = text_of(&driver_.name);
    }
    used_->wall_ms += ended.usage.wall_ms;
    used_->cpu_ms += ended.usage.cpu_ms;
    used_->peak_kib = std::max(used_->peak_kib, ended.usage.peak_kib);
    // Tested before the signal, so a start that ran out of time counts as that even when its
    // status shows a signal as well.
    if (ended.timed_out_after > 0) {
        used_->end = used_->end.worse({run_end::kind::time_limit, 0});
    } else if (ended.status.signalled) {
        used_->end = used_->end.worse({run_end::kind::signal, ended.status.code});
    }
}

std::optional<machine_job::request> machine_job::advance(const process_outcome* outcome) {
    switch (state_) {
        case state::start:
            if (wants_software_listing(pass_, driver_)) {
                const std::string& machine = text_of(&driver_.name);
                const emulator_command command =
                    software_listing_command(pass_, machine, software_listing_path(pass_, machine));
                if (pass_.settings.verbose) {
                    console::line(command.text);
                }
                state_ = state::software_listing;
                return request{command.call, k_helper_timeout_seconds};
            }
            [[fallthrough]];
        case state::software_listing:
            // Planned only now because plan_machine() reads the listing file that the program just
            // ended was to write. The outcome of that program is not looked at here.
            plan_ = plan_machine(pass_, driver_);
            if (pass_.settings.resume) {
                remove_leftovers();
            }
            state_ = state::steps;
            return next_step();
        case state::running: {
            const process_outcome ended = outcome != nullptr ? *outcome : process_outcome{};
            count_usage(ended);
            // Counted per emulator start: a run started twice adds 2 here, but at most 1 to
            // failed_runs.
            ++tally.runs;
            notes said;
            const bool again = current_->ended(ended, said);
            console::lines(said);
            if (again) {
                return start_current();
            }
            if (current_->failing()) {
                ++tally.failed_runs;
            }
            said.clear();
            expected<std::string> saved = current_->finish(said);
            console::lines(said);
            if (used_) {
                used_->document = current_->document_name();
                tally.figures.push_back(std::move(*used_));
                // Moving out of the optional leaves it engaged, so without the reset the next run
                // would add to a moved-from record.
                used_.reset();
            }
            if (saved) {
                tally.saved_documents.push_back(std::move(*saved));
            } else {
                console::line(saved.error());
                ++tally.unsaved_documents;
            }
            current_.reset();
            ++step_;
            state_ = state::steps;
            return next_step();
        }
        // Met only by a job that was given its plan; otherwise next_step() has already left this
        // state when advance() returns.
        case state::steps:
            return next_step();
        case state::done:
            break;
    }
    return std::nullopt;
}
