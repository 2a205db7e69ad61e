#pragma once

// The one place that waits for emulators. Every program the runner starts runs in a process
// group of its own; a run is over when its whole group is gone. The supervisor ends a group
// at its time limit, and whatever a program left running when it exited, with SIGTERM and
// after a grace time SIGKILL. Signals that end the runner are seen here, as events.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "common/platform.hpp"

// What every program the runner starts carries in its environment, and so do its
// descendants: the mark that tells a run's processes wherever they went.
inline constexpr const char* k_run_mark_name = "VANTREL_RUN";

// How long a group has between SIGTERM and SIGKILL.
inline constexpr int k_kill_grace_ms = 5000;
// How long a program ended by a terminating signal that the runner did not send is held
// back: a service manager that ends the whole service signals the emulators and the
// runner at nearly the same moment, and such a run is cut short, not a result.
inline constexpr int k_outside_signal_ms = 1000;

// What one started program and its run used: the wall time from its start until its whole
// group was gone (the moment a run ended from outside is held back is not its own), the
// processor time (user and system) of the program and of every process
// of its run that was collected, by the program or by the runner, and the largest peak
// resident memory among them.
struct run_usage {
    std::int64_t wall_ms = 0;
    std::int64_t cpu_ms = 0;
    std::int64_t peak_kib = 0;
};

// What became of one started program.
struct process_outcome {
    platform::wait_status status;
    int timed_out_after = 0;  // the limit in seconds when the run was ended at it
    run_usage usage;
};

class process_supervisor {
  public:
    process_supervisor() = default;
    // Whatever it still holds ends with it.
    ~process_supervisor() { end_all(); }
    process_supervisor(const process_supervisor&) = delete;
    process_supervisor& operator=(const process_supervisor&) = delete;

    // Starts the program under the caller's tag, to be ended after `timeout_seconds`
    // (0: no limit).
    status start(int tag, const platform::program_call& call, int timeout_seconds);

    struct ended {
        int tag;
        process_outcome outcome;
    };
    // Waits until at least one started program has ended with its whole group, until a
    // signal asks the runner to end, or (with `key`) until a key is typed; in the last two
    // cases it may give none. The key is left for the caller to take.
    std::vector<ended> wait(const platform::key_watch* key = nullptr);

    // Ends every group still running (SIGTERM, SIGKILL after the grace) and waits for them.
    void end_all();

    // Starts one program and waits for it: what became of it, or none when the runner was
    // asked to end meanwhile (the program then still runs); a failure when it could not be
    // started.
    expected<std::optional<process_outcome>> run(const platform::program_call& call,
                                                 int timeout_seconds);

    std::size_t running() const { return children_.size(); }
    static bool interrupted() { return platform::termination_signal() != 0; }

  private:
    struct child {
        int tag = 0;
        long pid = 0;      // also the process group
        std::string mark;  // in the environment of all it starts
        bool exited = false;
        platform::wait_status status;
        std::int64_t deadline = 0;  // when the time limit is reached; 0: none or passed
        std::int64_t kill_at = 0;   // when SIGKILL follows the SIGTERM; 0: not due
        bool term_sent = false;
        bool kill_sent = false;
        int timeout_seconds = 0;
        bool timed_out = false;
        std::int64_t held_until = 0;  // while held back after a signal from outside
        std::int64_t started_at = 0;
        std::int64_t gone_at = 0;       // when the whole run was first seen gone; 0: not yet
        platform::resource_usage used;  // of the processes of its run collected so far
    };

    // Counts what an ended process used to the run it belongs to: the program itself, a
    // process of its group, or one that left the group carrying its mark.
    void count_usage(const platform::ended_child& ended);

    // A child is over once it has exited, the last process of its group is gone, and none
    // of what it started is left, in whatever group or session that went.
    bool over(const child& c) const { return c.exited && !lingers(c); }
    bool lingers(const child& c) const;
    // Sends the signal to the group and to whatever of it has left the group.
    void signal_run(const child& c, int signal_number) const;
    // Finds the processes that were left to the runner and carry a run's mark.
    void look_for_strays();
    void terminate(child& c, std::int64_t now);
    // True while a program that a signal from outside ended is held back.
    static bool held_back(child& c, std::int64_t now);
    void collect();
    void enforce(std::int64_t now);
    int wait_time(std::int64_t now) const;

    // The supervisor waits on the watched signals, so they are watched while it lives.
    platform::signal_watch signals_;
    std::vector<child> children_;
    long started_ = 0;  // programs started, for their marks
    // Processes left to the runner, with the marks they carry, as last looked at.
    std::vector<std::pair<long, std::string>> strays_;
};
