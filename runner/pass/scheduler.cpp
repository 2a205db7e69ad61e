#include "runner/pass/scheduler.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "common/platform.hpp"
#include "runner/pass/machine_job.hpp"
#include "runner/pass/pause.hpp"
#include "runner/pass/progress_line.hpp"

namespace {

class pass_scheduler {
  public:
    pass_scheduler(const pass_plan& pass, const run_environment& environment,
                   const driver_list& drivers, process_supervisor& supervisor,
                   pass_journal& journal, figures_file& figures, pass_totals& totals,
                   const waiting_bound& bound, std::optional<rerun_work> reruns)
        : pass_(pass),
          reruns_(reruns),
          environment_(environment),
          drivers_(drivers),
          supervisor_(supervisor),
          journal_(journal),
          figures_(figures),
          totals_(totals),
          bound_(bound),
          earlier_(earlier_wall_times(pass, drivers)),
          order_(hand_out_order(earlier_)),
          started_(drivers.size(), false),
          progress_(drivers.size()) {
        for (int i = 0; i < pass.slot_count; ++i) {
            slots_.push_back(make_run_slot(pass, i));
            free_slots_.push_back(static_cast<int>(slots_.size()) - 1);
        }
        at_work_.resize(slots_.size());
        left_.slots = pass.slot_count;
        for (const std::optional<std::int64_t>& wall : earlier_) {
            wall ? left_.waiting_known_ms += *wall : ++left_.waiting_unknown;
        }
    }

    void run();
    // Why not, when a machine found that the folders every run needs cannot be made again.
    const std::optional<failure>& aborted() const { return aborted_; }
    // Prints what the machines not yet printed have logged so far.
    void flush_logs() const {
        for (const entry& e : in_order_) {
            console::write(e.job ? e.job->tally.log : e.tally.log);
        }
    }

  private:
    // A machine not yet printed: still to start, at work in its slot, done and holding only
    // what it leaves for the pass until every machine before it is printed, or done by an
    // earlier try of a resumed pass.
    struct entry {
        enum class state { waiting, working, done, skipped };
        std::size_t index = 0;
        state now = state::waiting;
        std::unique_ptr<machine_job> job;  // while working
        int slot = -1;                     // while working
        machine_tally tally;               // once done
    };

    // Each machine's wall time in the pass before, where it had the machine.
    static std::vector<std::optional<std::int64_t>> earlier_wall_times(const pass_plan& pass,
                                                                       const driver_list& drivers);
    // The order machines are handed out in: longest first by their earlier wall time,
    // those without one after them in driver-list order; driver-list order when none has.
    static std::vector<std::size_t> hand_out_order(
        const std::vector<std::optional<std::int64_t>>& earlier);
    // The machine leaves the waiting ones of the estimate.
    void no_longer_waiting(std::size_t index) {
        earlier_[index] ? left_.waiting_known_ms -= *earlier_[index] : --left_.waiting_unknown;
    }
    // What is left of the pass now, for the progress line.
    const work_left& work_left_now();
    // The machine to hand out next, if one may start now.
    std::optional<std::size_t> machine_to_hand_out();
    // The machine's place among those not yet printed, made when needed.
    entry& entry_of(std::size_t index);
    void hand_out();
    // Lets the job go on with the outcome; starts what it asks for next.
    void advance(entry& e, const process_outcome* outcome);
    // The machine is done: its slot takes the next machine, its job goes.
    void retire(entry& e);
    void print_finished();
    bool serial() const { return pass_.slot_count == 1; }
    // With several machines at once: true when the pause file asks for a pause, which
    // then lasts until a key is typed.
    bool pause_requested();
    void end_pause();

    const pass_plan& pass_;
    std::optional<rerun_work> reruns_;
    const run_environment& environment_;
    const driver_list& drivers_;
    process_supervisor& supervisor_;
    pass_journal& journal_;
    figures_file& figures_;
    pass_totals& totals_;
    waiting_bound bound_;
    std::vector<run_slot> slots_;
    std::vector<int> free_slots_;
    std::vector<std::optional<std::int64_t>> earlier_;
    std::vector<std::size_t> order_;
    // By slot: the machine at work in it, none for a free slot.
    std::vector<std::optional<machine_at_work>> at_work_;
    work_left left_;
    std::vector<bool> started_;  // by driver-list index: handed out, or skipped
    std::size_t next_ = 0;       // in `order_`: before it, every machine is started
    // The machines from the first not yet printed on, in driver-list order, as far as the
    // last one started.
    std::deque<entry> in_order_;
    std::size_t printed_ = 0;  // the driver-list index of in_order_'s first
    std::size_t done_ = 0;     // machines done, printed or not, and those a resume skipped
    std::size_t waiting_ = 0;  // machines done and not yet printed
    std::size_t waiting_bytes_ = 0;
    long runs_ = 0;
    long failed_ = 0;
    std::optional<failure> aborted_;
    std::optional<platform::key_watch> paused_;  // while the pass is paused
    bool released_ = false;  // a key ended the pause: the next machine starts unasked
    progress_line progress_;
};

std::vector<std::optional<std::int64_t>> pass_scheduler::earlier_wall_times(
    const pass_plan& pass, const driver_list& drivers) {
    std::vector<std::optional<std::int64_t>> wall(drivers.size());
    if (pass.earlier_wall_ms.empty()) {
        return wall;
    }
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        const auto found = pass.earlier_wall_ms.find(text_of(&drivers[i].name));
        if (found != pass.earlier_wall_ms.end()) {
            wall[i] = found->second;
        }
    }
    return wall;
}

std::vector<std::size_t> pass_scheduler::hand_out_order(
    const std::vector<std::optional<std::int64_t>>& earlier) {
    std::vector<std::size_t> order(earlier.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&earlier](std::size_t a, std::size_t b) {
        return earlier[a].value_or(-1) > earlier[b].value_or(-1);
    });
    return order;
}

const work_left& pass_scheduler::work_left_now() {
    left_.running.clear();
    for (const std::optional<machine_at_work>& m : at_work_) {
        if (m) {
            left_.running.push_back(*m);
        }
    }
    return left_;
}

// At the bound of waiting machines no machine starts but the first one not yet printed,
// which the waiting ones wait for.
std::optional<std::size_t> pass_scheduler::machine_to_hand_out() {
    if (free_slots_.empty() || supervisor_.interrupted() || aborted_.has_value()) {
        return std::nullopt;
    }
    while (next_ < order_.size() && started_[order_[next_]]) {
        ++next_;
    }
    if (next_ == order_.size()) {
        return std::nullopt;
    }
    if (waiting_ < bound_.machines && waiting_bytes_ < bound_.log_bytes) {
        return order_[next_];
    }
    if (printed_ < started_.size() && !started_[printed_]) {
        return printed_;
    }
    return std::nullopt;
}

pass_scheduler::entry& pass_scheduler::entry_of(std::size_t index) {
    while (printed_ + in_order_.size() <= index) {
        in_order_.emplace_back();
        in_order_.back().index = printed_ + in_order_.size() - 1;
    }
    return in_order_[index - printed_];
}

void pass_scheduler::advance(entry& e, const process_outcome* outcome) {
    machine_job& job = *e.job;
    // The first machine not yet printed prints as it goes; the others keep their lines
    // until it is their turn.
    auto kept = [&]() { return &e == &in_order_.front() ? nullptr : &job.tally.log; };
    for (;;) {
        std::optional<machine_job::request> request;
        {
            const console::capture capture(kept());
            request = job.advance(outcome);
        }
        if (job.aborted() && !aborted_.has_value()) {
            aborted_ = job.aborted();
        }
        if (!request) {
            if (job.done()) {
                retire(e);
            }
            return;
        }
        const status started = supervisor_.start(e.slot, request->call, request->timeout_seconds);
        if (started) {
            return;
        }
        // A start that failed is a run that could not be started: the job goes on with it.
        {
            const console::capture capture(kept());
            console::line(started.error());
        }
        static const process_outcome k_not_started{};
        outcome = &k_not_started;
    }
}

void pass_scheduler::retire(entry& e) {
    e.now = entry::state::done;
    e.tally = std::move(e.job->tally);
    // Its figures, then its journal line, as soon as it is done, whatever the machines
    // before it still do: a pass ended now resumes with only the machines not done. A
    // machine whose results are not all saved is tested again by a resumed pass.
    if (status recorded = figures_.record(e.tally.figures); !recorded) {
        e.tally.log += "could not write the figures: " + recorded.error() + "\n";
    }
    if (reruns_) {
        // Each rerun kept is told: a resumed pass makes the others.
        for (const std::string& saved : e.tally.saved_documents) {
            if (status recorded = journal_.record_rerun(get_filename(saved).value_or(saved));
                !recorded) {
                e.tally.log += "could not write the journal: " + recorded.error() + "\n";
            }
        }
    } else if (e.tally.unsaved_documents == 0) {
        if (status recorded = journal_.record(e.index, text_of(&drivers_[e.index].name));
            !recorded) {
            e.tally.log += "could not write the journal: " + recorded.error() + "\n";
        }
    }
    ++totals_.machines_finished;
    e.job.reset();
    progress_.count_done(platform::monotonic_ms() - at_work_[e.slot]->started_at);
    at_work_[e.slot].reset();
    free_slots_.push_back(e.slot);
    e.slot = -1;
    ++done_;
    ++waiting_;
    waiting_bytes_ += e.tally.log.size();
    runs_ += e.tally.runs;
    failed_ += e.tally.failed_runs;
}

void pass_scheduler::hand_out() {
    while (const std::optional<std::size_t> next = machine_to_hand_out()) {
        const std::size_t index = *next;
        const driver_info& driver = drivers_[index];
        if (!reruns_ && pass_.settings.resume && journal_.finished(index, text_of(&driver.name))) {
            started_[index] = true;
            entry_of(index).now = entry::state::skipped;
            ++totals_.machines_finished;
            ++done_;
            no_longer_waiting(index);
            print_finished();
            continue;
        }
        // Several machines at once: the pause comes between machines, not inside one, and
        // the machines at work go on meanwhile, within their time limits. A key pressed
        // at the pause lets the next machine start, then the pause file is asked again.
        if (!serial() && !std::exchange(released_, false) && (paused_ || pause_requested())) {
            return;
        }
        started_[index] = true;
        const int slot = free_slots_.back();
        free_slots_.pop_back();
        no_longer_waiting(index);
        at_work_[slot] = machine_at_work{platform::monotonic_ms(), earlier_[index]};
        entry& e = entry_of(index);
        e.now = entry::state::working;
        e.job = reruns_ ? std::make_unique<machine_job>(pass_, environment_, driver,
                                                        (*reruns_->plans)[index], slots_[slot],
                                                        serial())
                        : std::make_unique<machine_job>(pass_, environment_, driver, index,
                                                        slots_[slot], serial());
        e.slot = slot;
        advance(e, nullptr);
        print_finished();
    }
}

bool pass_scheduler::pause_requested() {
    if (!pause_file_found(pass_)) {
        return false;
    }
    paused_.emplace();
    print_pause_notice();
    if (!paused_->active()) {
        // Without a terminal nothing is waited for.
        end_pause();
        return false;
    }
    std::fflush(stdout);
    return true;
}

void pass_scheduler::end_pause() {
    paused_.reset();
    console::line("");
}

void pass_scheduler::print_finished() {
    while (!in_order_.empty()) {
        entry& front = in_order_.front();
        if (front.now == entry::state::waiting) {
            return;
        }
        if (front.now == entry::state::skipped) {
            in_order_.pop_front();
            ++printed_;
            continue;
        }
        if (front.job) {
            // From now on it prints as it goes.
            console::write(front.job->tally.log);
            front.job->tally.log.clear();
            return;
        }
        const machine_tally& tally = front.tally;
        console::write(tally.log);
        totals_.unsaved_documents += tally.unsaved_documents;
        // A rerun's document is no document of the pass.
        if (!reruns_) {
            totals_.saved_documents.insert(
                totals_.saved_documents.end(),
                std::make_move_iterator(front.tally.saved_documents.begin()),
                std::make_move_iterator(front.tally.saved_documents.end()));
        }
        --waiting_;
        waiting_bytes_ -= tally.log.size();
        in_order_.pop_front();
        ++printed_;
    }
}

void pass_scheduler::run() {
    for (;;) {
        hand_out();
        if (supervisor_.interrupted() || aborted_.has_value() ||
            (in_order_.empty() && !paused_ && !machine_to_hand_out())) {
            return;
        }
        if (paused_ && supervisor_.running() == 0) {
            paused_->wait();
        }
        if (paused_ && paused_->take_key()) {
            end_pause();
            released_ = true;
            continue;
        }
        progress_.draw(done_, runs_, failed_, work_left_now());
        const std::vector<process_supervisor::ended> ended_now =
            supervisor_.wait(paused_ ? &*paused_ : nullptr);
        progress_.erase();
        for (const process_supervisor::ended& ended : ended_now) {
            for (entry& e : in_order_) {
                if (e.job && e.slot == ended.tag) {
                    advance(e, &ended.outcome);
                    break;
                }
            }
        }
        print_finished();
    }
}

}  // namespace

std::optional<runner_end> run_machines(const pass_plan& pass, const run_environment& environment,
                                       const driver_list& drivers, process_supervisor& supervisor,
                                       pass_journal& journal, figures_file& figures,
                                       pass_totals& totals, const waiting_bound& bound,
                                       std::optional<rerun_work> reruns) {
    pass_scheduler scheduler(pass, environment, drivers, supervisor, journal, figures, totals,
                             bound, reruns);
    scheduler.run();
    if (scheduler.aborted()) {
        // What was printed so far stays; the runs still going are ended and not recorded.
        scheduler.flush_logs();
        supervisor.end_all();
        return aborted(scheduler.aborted()->reason);
    }
    if (supervisor.interrupted()) {
        // The runs that were cut short leave no document; their folders go with the slots.
        // What the machines done meanwhile logged is printed, in their order.
        scheduler.flush_logs();
        supervisor.end_all();
        return interrupted_end(totals, drivers.size());
    }
    return std::nullopt;
}

runner_end interrupted_end(const pass_totals& totals, std::size_t machines) {
    const int signal_number = platform::termination_signal();
    console::line("");
    console::print(
        "interrupted by signal %d - %zu of %zu machines finished; set 'resume' to 1 to "
        "go on with the pass\n",
        signal_number, totals.machines_finished, machines);
    return runner_end{platform::k_exit_signal_base + signal_number, nullptr, {}};
}
