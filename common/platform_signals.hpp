#pragma once

// Signals: the watch that lets the runner's signals through only while it waits, the ends
// of children, and signals sent to process groups.

#include <optional>

#include "platform_process.hpp"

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

// A child that has ended, collected without waiting; none when no child has ended.
struct ended_child {
    long pid;
    wait_status status;
};
std::optional<ended_child> collect_ended_child();

// True while any process of the group is left (not yet collected).
bool group_exists(long group);
void signal_group(long group, int signal_number);
void signal_process(long pid, int signal_number);

}  // namespace platform
