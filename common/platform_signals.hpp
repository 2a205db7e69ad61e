#pragma once

// Signals: the watch that lets the runner's signals through only while it waits, the ends
// of children, and signals sent to process groups.

#include <cstdint>
#include <optional>

#include "common/platform_process.hpp"

namespace platform {

// While one is alive, the signals the runner reacts to (interrupt, terminate, hang-up, and
// a child's end) are blocked and only let through while wait_for_events waits, so none is
// lost between two looks; and this process is the reaper of whatever its children leave
// behind, where the system offers that, so that a run's descendants can be waited for.
// When the last one goes, the mask, the handlers and the reaper role from before are back.
class signal_watch {
  public:
    signal_watch();
    ~signal_watch();
    signal_watch(const signal_watch&) = delete;
    signal_watch& operator=(const signal_watch&) = delete;
};
// Waits until a watched signal arrives or `timeout_ms` has passed (-1: no limit).
void wait_for_events(int timeout_ms);
// The first interrupt, terminate or hang-up signal seen since watch_signals; 0 for none.
int termination_signal();
// True when such a signal has come, also while it waits, blocked, for the next wait for
// events: long work outside those waits asks this to end early.
bool termination_pending();

// What an ended process used, with the processes it waited for itself: processor time in
// user and system mode, and its peak resident memory.
struct resource_usage {
    std::int64_t cpu_ms = 0;
    std::int64_t peak_kib = 0;
};

// A child that has ended, collected without waiting; none when no child has ended. `group`
// is the process group it was in as it ended (0 when that could not be told).
struct ended_child {
    long pid;
    long group;
    wait_status status;
    resource_usage usage;
};
std::optional<ended_child> collect_ended_child();

// True while any process of the group is left (not yet collected).
bool group_exists(long group);
void signal_group(long group, int signal_number);
void signal_process(long pid, int signal_number);

}  // namespace platform
