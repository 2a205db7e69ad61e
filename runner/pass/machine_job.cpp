#include "machine_job.hpp"

#include "console.hpp"
#include "emulator.hpp"
#include "environment.hpp"
#include "platform.hpp"
#include "walk.hpp"

machine_job::machine_job(const pass_context& ctx, const driver_info& driver, std::size_t index,
                         run_slot& slot, bool pause_per_run)
    : ctx_(ctx), driver_(driver), index_(index), slot_(slot), pause_per_run_(pause_per_run) {}

void machine_job::remove_leftovers() const {
    for (const planned_step& step : plan_->steps) {
        if (!step.test) {
            continue;
        }
        const std::string name = run_name(step.test->run);
        const std::string stored = join_path(ctx_.output_folder(), name);
        if (platform::path_exists(stored)) {
            console::lines(clear_folder(stored, true));
        }
        platform::remove_file(stored + ".xml");
        platform::remove_file(join_path(ctx_.output_folder(), "." + name + ".xml.partial"));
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
        current_.emplace(ctx_, slot_, step.test->view());
        if (!current_->begin(pause_per_run_)) {
            current_.reset();
            ++step_;
            continue;
        }
        state_ = state::running;
        return start_current();
    }
    state_ = state::done;
    return std::nullopt;
}

std::optional<machine_job::request> machine_job::start_current() {
    // A run may have removed what every run needs; a run without it would be recorded as
    // a failure the emulator never had.
    if (!restore_run_environment(ctx_)) {
        aborted_ = true;
        state_ = state::done;
        current_.reset();
        return std::nullopt;
    }
    return request{current_->next_start().call, ctx_.settings.run_timeout};
}

std::optional<machine_job::request> machine_job::advance(const process_outcome* outcome) {
    switch (state_) {
        case state::start:
            if (wants_software_listing(ctx_, driver_)) {
                const std::string& machine = text_of(&driver_.name);
                const emulator_command command =
                    software_listing_command(ctx_, machine, software_listing_path(ctx_, machine));
                if (ctx_.settings.verbose != 0) {
                    console::line(command.text);
                }
                state_ = state::software_listing;
                return request{command.call, k_helper_timeout_seconds};
            }
            [[fallthrough]];
        case state::software_listing:
            plan_ = plan_machine(ctx_, driver_);
            if (ctx_.settings.resume != 0) {
                remove_leftovers();
            }
            state_ = state::steps;
            return next_step();
        case state::running: {
            const process_outcome ended = outcome != nullptr ? *outcome : process_outcome{};
            ++tally.runs;
            if (ended.status.recorded_exit_code() != 0 || ended.timed_out_after > 0) {
                ++tally.failed_runs;
            }
            if (current_->ended(ended)) {
                return start_current();
            }
            if (!current_->finish()) {
                ++tally.unsaved_documents;
            }
            current_.reset();
            ++step_;
            state_ = state::steps;
            return next_step();
        }
        case state::steps:
            return next_step();
        case state::done:
            break;
    }
    return std::nullopt;
}
