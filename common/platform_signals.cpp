/*
 * Lets a loop sleep until a signal, a typed key or the end of a program wakes it. signal_watch
 * keeps the watched signals blocked except inside the ppoll of wait_for_events, so one that comes
 * between a check and the sleep stays pending and ends the sleep at once. After waking, the loop
 * asks termination_pending and collect_ended_child what happened. The state is global to the
 * process, because a signal handler can reach nothing else.
 */
#include "common/platform_signals.hpp"

#include <poll.h>
#include <signal.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "common/platform_internal.hpp"

namespace platform {

using namespace detail;

namespace detail {

sigset_t g_watched;
sigset_t g_wait_mask;
bool g_watching = false;
bool g_keys_watched = false;
volatile sig_atomic_t g_termination = 0;

// Runs as a signal handler, so it does no more than set a sig_atomic_t. The first ending signal is
// kept: SIGINT followed by SIGTERM stays SIGINT.
void note_signal(int signal_number) {
    if (signal_number != SIGCHLD && g_termination == 0) {
        g_termination = signal_number;
    }
}

}  // namespace detail

namespace {

// Watches may be nested: the first one sets everything up, and the last one to go puts it back.
int g_watchers = 0;
sigset_t g_mask_before;
struct sigaction g_actions_before[std::size(k_watched_signals)];

}  // namespace

// Being made the subreaper where the system offers it, this process is left the orphaned
// descendants of its programs and can collect them.
signal_watch::signal_watch() {
    if (g_watchers++ > 0) {
        return;
    }
    sigemptyset(&g_watched);
    for (const int signal_number : k_watched_signals) {
        sigaddset(&g_watched, signal_number);
    }
    ::sigprocmask(SIG_BLOCK, &g_watched, &g_mask_before);
    // The old mask may have blocked some of them; while waiting, all of them pass.
    g_wait_mask = g_mask_before;
    for (const int signal_number : k_watched_signals) {
        sigdelset(&g_wait_mask, signal_number);
    }
    struct sigaction action {};
    // SIGCHLD needs a handler too, though note_signal ignores it: at its default action it would
    // not interrupt ppoll.
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(k_watched_signals); ++i) {
        ::sigaction(k_watched_signals[i], &action, &g_actions_before[i]);
    }
#ifdef PR_SET_CHILD_SUBREAPER
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
    g_watching = true;
}

signal_watch::~signal_watch() {
    if (--g_watchers > 0) {
        return;
    }
    // A signal that came since the last wait is taken here, not by the old handlers.
    termination_pending();
    g_watching = false;
    // Cleared so that a later watch does not begin with this one's signal.
    g_termination = 0;
#ifdef PR_SET_CHILD_SUBREAPER
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
#endif
    // The old actions go back before the old mask. The other way round, a signal still pending
    // would be delivered to note_signal.
    for (std::size_t i = 0; i < std::size(k_watched_signals); ++i) {
        ::sigaction(k_watched_signals[i], &g_actions_before[i], nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &g_mask_before, nullptr);
}

// A negative timeout waits without limit. What ended the wait is not returned, so the caller has
// to look for itself and be ready to find nothing.
void wait_for_events(int timeout_ms) {
    // The spawner's word of an ended program is an event too.
    if (spawner_reports_waiting()) {
        timeout_ms = 0;
    }
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    pollfd looks[2];
    nfds_t count = 0;
    if (spawner_descriptor() >= 0) {
        looks[count++] = {spawner_descriptor(), POLLIN, 0};
    }
    if (g_keys_watched) {
        looks[count++] = {STDIN_FILENO, POLLIN, 0};
    }
    ::ppoll(looks, count, timeout_ms < 0 ? nullptr : &timeout, g_watching ? &g_wait_mask : nullptr);
}

int termination_signal() {
    return g_termination;
}

// Outside ppoll the signals are blocked and no handler runs, so a pending one is taken directly,
// with a zero timeout that does not wait.
bool termination_pending() {
    if (g_termination != 0 || !g_watching) {
        return g_termination != 0;
    }
    sigset_t ending;
    sigemptyset(&ending);
    // SIGCHLD is left out: taken here, it could no longer wake the next wait_for_events.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&ending, signal_number);
    }
    const timespec now{0, 0};
    const int taken = ::sigtimedwait(&ending, nullptr, &now);
    if (taken > 0) {
        note_signal(taken);
    }
    return g_termination != 0;
}

// Gives one ended program per call, so the caller repeats it until it gets none; several ends may
// arrive as a single SIGCHLD.
std::optional<ended_child> collect_ended_child() {
    // The programs the spawner started end as its children: it tells of them.
    long pid_told = 0, group_told = 0;
    int raw_told = 0;
    std::int64_t cpu_told = 0, peak_told = 0;
    if (take_spawner_report(pid_told, group_told, raw_told, cpu_told, peak_told)) {
        return ended_child{pid_told, group_told, decode(raw_told), {cpu_told, peak_told}};
    }
    // Looked at before it is collected, while its process group can still be asked.
    siginfo_t info{};
    int looked;
    do {
        // WNOWAIT leaves the child uncollected, so its id cannot be reused before getpgid and
        // wait4 have asked about it.
        looked = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
    } while (looked < 0 && errno == EINTR);
    // With WNOHANG a result of 0 can also mean that no child has ended; si_pid is then still 0.
    // Having no children at all gives a negative result.
    if (looked < 0 || info.si_pid == 0) {
        return std::nullopt;
    }
    const pid_t group = ::getpgid(info.si_pid);
    int raw = 0;
    rusage usage{};
    pid_t pid;
    do {
        pid = ::wait4(info.si_pid, &raw, WNOHANG, &usage);
    } while (pid < 0 && errno == EINTR);
    if (pid <= 0) {
        return std::nullopt;
    }
    // Microseconds are added up before the division, so two times of 600 us give 1 ms and not 0.
    const auto us = [](const timeval& t) {
        return std::int64_t{t.tv_sec} * 1000000 + std::int64_t{t.tv_usec};
    };
    return ended_child{
        static_cast<long>(pid),
        group > 0 ? static_cast<long>(group) : 0,
        decode(raw),
        {(us(usage.ru_utime) + us(usage.ru_stime)) / 1000, std::int64_t{usage.ru_maxrss}}};
}

// A negative id addresses the whole group. Group 0 is refused, since kill would take it for this
// process's own group.
bool group_exists(long group) {
    return group > 0 && (::kill(-static_cast<pid_t>(group), 0) == 0 || errno == EPERM);
}

// The result is ignored, as the group may have ended already.
void signal_group(long group, int signal_number) {
    if (group > 0) {
        ::kill(-static_cast<pid_t>(group), signal_number);
    }
}

// Ids of 0 and below would reach groups of processes, so they are passed over.
void signal_process(long pid, int signal_number) {
    if (pid > 0) {
        ::kill(static_cast<pid_t>(pid), signal_number);
    }
}

}  // namespace platform
