/*
 * Keeps one record per started program and drives them all from a polling loop: collect exits,
 * refresh the list of strays, enforce limits, then take out the runs that are over. The order
 * counts, since lingers() and signal_run() read the cached stray list and would otherwise miss a
 * process that has just left its group. Times are monotonic milliseconds, and 0 in a due time
 * means that none is set.
 */
#include "runner/run/supervisor.hpp"

#include <signal.h>

#include <algorithm>

namespace {

// How often a group whose leader has exited is looked at until it is gone: its other
// processes are not ours to be told about where the system has no child reaper.
constexpr int k_group_poll_ms = 20;

}  // namespace

status process_supervisor::start(int tag, const platform::program_call& call, int timeout_seconds) {
    platform::program_call marked = call;
    // The process id and a counter keep marks apart: the third start of runner 4711 carries
    // "VANTREL_RUN=4711.3". A failed spawn uses up its number too.
    marked.mark = std::string(k_run_mark_name) + "=" + std::to_string(platform::process_id()) +
                  "." + std::to_string(++started_);
    // The clock starts before the spawn: on a busy machine the program may have run to its
    // end before the spawn returns, and a run is never measured as taking no time.
    const std::int64_t started_at = platform::monotonic_ms();
    const expected<long> spawned = platform::spawn_program(marked);
    if (!spawned) {
        return spawned.failed();
    }
    child c;
    c.tag = tag;
    c.pid = *spawned;
    c.mark = *marked.mark;
    c.started_at = started_at;
    if (timeout_seconds > 0) {
        // Widened before multiplying, so a large limit cannot overflow int: 90 seconds gives
        // started_at + 90000.
        c.deadline = c.started_at + std::int64_t{timeout_seconds} * 1000;
        c.timeout_seconds = timeout_seconds;
    }
    children_.push_back(c);
    return {};
}

void process_supervisor::look_for_strays() {
    strays_.clear();
    for (const long pid : platform::child_processes()) {
        const bool started_here = std::any_of(children_.begin(), children_.end(),
                                              [pid](const child& c) { return c.pid == pid; });
        if (started_here) {
            continue;
        }
        if (auto mark = platform::environment_entry(pid, k_run_mark_name)) {
            strays_.emplace_back(pid, std::move(*mark));
        }
    }
}

bool process_supervisor::lingers(const child& c) const {
    return platform::group_exists(c.pid) ||
           std::any_of(strays_.begin(), strays_.end(),
                       [&c](const auto& stray) { return stray.second == c.mark; });
}

void process_supervisor::signal_run(const child& c, int signal_number) const {
    platform::signal_group(c.pid, signal_number);
    for (const auto& [pid, mark] : strays_) {
        if (mark == c.mark) {
            platform::signal_process(pid, signal_number);
        }
    }
}

// Called again on each pass while a run lingers: the first call sends SIGTERM and sets the kill
// time (at 10000, to 15000), calls within the grace do nothing, and later ones repeat SIGKILL.
void process_supervisor::terminate(child& c, std::int64_t now) {
    if (!c.term_sent) {
        signal_run(c, SIGTERM);
        c.term_sent = true;
        c.kill_at = now + k_kill_grace_ms;
    } else if (c.kill_sent) {
        // What came to light since the SIGKILL gets it too.
        signal_run(c, SIGKILL);
    }
}

void process_supervisor::count_usage(const platform::ended_child& ended) {
    // A collected process can no longer be asked for its mark, so this relies on the strays noted
    // in the previous pass; collect() therefore runs before the list is refreshed.
    const auto stray = std::find_if(strays_.begin(), strays_.end(),
                                    [&ended](const auto& s) { return s.first == ended.pid; });
    for (child& c : children_) {
        const bool of_run = c.pid == ended.pid || (ended.group != 0 && c.pid == ended.group) ||
                            (stray != strays_.end() && stray->second == c.mark);
        if (of_run) {
            c.used.cpu_ms += ended.usage.cpu_ms;
            c.used.peak_kib = std::max(c.used.peak_kib, ended.usage.peak_kib);
            return;
        }
    }
}

void process_supervisor::collect() {
    while (const auto ended_child = platform::collect_ended_child()) {
        count_usage(*ended_child);
        for (child& c : children_) {
            if (c.pid == ended_child->pid && !c.exited) {
                c.exited = true;
                c.status = ended_child->status;
            }
        }
        // Anything else is a process that a run left behind and that came to us to be
        // collected; its group is looked after through its leader's record.
    }
}

void process_supervisor::enforce(std::int64_t now) {
    for (child& c : children_) {
        // Only a leader still running can time out. Clearing the deadline makes this happen once,
        // and timed_out lets wait() report the limit.
        if (c.deadline != 0 && now >= c.deadline && !c.exited) {
            c.deadline = 0;
            c.timed_out = true;
            terminate(c, now);
        }
        if (c.kill_at != 0 && now >= c.kill_at) {
            c.kill_at = 0;
            c.kill_sent = true;
            signal_run(c, SIGKILL);
        }
        // What the program started must not outlive its run.
        if (c.exited && lingers(c)) {
            terminate(c, now);
        }
    }
}

// Gives the time to the nearest due moment, or -1 when there is none. With one deadline 60000 ms
// off and another run already exited, the result is 20, because a vanishing group has to be polled
// for.
int process_supervisor::wait_time(std::int64_t now) const {
    std::int64_t wait = -1;
    auto consider = [&](std::int64_t at) {
        if (at != 0) {
            const std::int64_t left = std::max<std::int64_t>(at - now, 0);
            wait = wait < 0 ? left : std::min(wait, left);
        }
    };
    for (const child& c : children_) {
        consider(c.deadline);
        consider(c.kill_at);
        consider(c.held_until);
        if (c.exited || c.term_sent) {
            consider(now + k_group_poll_ms);
        }
    }
    return static_cast<int>(wait);
}

bool process_supervisor::held_back(child& c, std::int64_t now) {
    const int code = c.status.code;
    const bool from_outside =
        c.status.signalled && !c.term_sent &&
        (code == SIGTERM || code == SIGINT || code == SIGHUP || code == SIGKILL);
    if (!from_outside) {
        return false;
    }
    // Set on the first pass only, so later ones do not extend the hold: first seen at 3000, the
    // run is released at 4000.
    if (c.held_until == 0) {
        c.held_until = now + k_outside_signal_ms;
    }
    return now < c.held_until;
}

std::vector<process_supervisor::ended> process_supervisor::wait(const platform::key_watch* key) {
    std::vector<ended> done;
    for (;;) {
        collect();
        look_for_strays();
        const std::int64_t now = platform::monotonic_ms();
        enforce(now);
        for (auto it = children_.begin(); it != children_.end();) {
            const bool gone = over(*it);
            if (gone && it->gone_at == 0) {
                // Fixed at first sight, so a hold adds nothing to the wall time: started at 1000,
                // gone at 6000 and released at 7000 counts as 5000.
                it->gone_at = now;
            }
            if (gone && held_back(*it, now)) {
                ++it;
            } else if (gone) {
                process_outcome outcome{
                    it->status,
                    it->timed_out ? it->timeout_seconds : 0,
                    {it->gone_at - it->started_at, it->used.cpu_ms, it->used.peak_kib}};
                done.push_back({it->tag, outcome});
                it = children_.erase(it);
            } else {
                ++it;
            }
        }
        // Tested after the sweep, so runs that ended are handed over even when a signal arrived.
        // Without children it returns at once instead of waiting for an event.
        if (!done.empty() || interrupted() || children_.empty() ||
            (key != nullptr && key->pending())) {
            return done;
        }
        platform::wait_for_events(wait_time(now));
    }
}

// Outcomes are dropped and no run is held back. The strays are refreshed first so that the SIGTERM
// reaches them; enforce() sends the SIGKILL when the grace is over.
void process_supervisor::end_all() {
    look_for_strays();
    const std::int64_t now = platform::monotonic_ms();
    for (child& c : children_) {
        terminate(c, now);
    }
    while (!children_.empty()) {
        collect();
        look_for_strays();
        enforce(platform::monotonic_ms());
        std::erase_if(children_, [this](const child& c) { return over(c); });
        if (!children_.empty()) {
            platform::wait_for_events(k_group_poll_ms);
        }
    }
}

expected<std::optional<process_outcome>> process_supervisor::run(const platform::program_call& call,
                                                                 int timeout_seconds) {
    constexpr int k_tag = -1;
    if (status started = start(k_tag, call, timeout_seconds); !started) {
        return started.failed();
    }
    // Outcomes under other tags are discarded here, so the caller should have nothing else
    // running. Results are looked at before the interruption, so one that arrived together with
    // the signal is still returned.
    for (;;) {
        for (const ended& e : wait()) {
            if (e.tag == k_tag) {
                return std::optional<process_outcome>(e.outcome);
            }
        }
        if (interrupted()) {
            return std::optional<process_outcome>();
        }
    }
}
