// The spawner: a small process that the runner makes before it grows, which starts the
// runner's programs as its own children and tells the runner how each ended and what it
// used. A child takes the peak memory of the process it was started from with it (the
// kernel carries the high-water mark over the fork and the exec), so programs started from
// a runner that holds gigabytes of a listing would all seem to have used that much.
//
// The two speak over a socket of packets: the runner asks "P" with the program's call and
// is answered "S<pid>" or "E<reason>"; of each ended program the spawner tells
// "R<pid> <group> <wait status> <processor ms> <peak KiB>".

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/platform_internal.hpp"

extern char** environ;

namespace platform {

using namespace detail;

namespace {

// The largest packet: a call's arguments, paths and mark.
constexpr std::size_t k_largest_packet = 1 << 20;

struct report {
    long pid;
    long group;
    int raw;
    std::int64_t cpu_ms;
    std::int64_t peak_kib;
};

int g_socket = -1;  // the runner's end; -1 without a spawner
std::deque<report> g_reports;

// A call in one packet: its fields set apart by zero bytes.
std::string packed(const program_call& call) {
    std::string out = "P";
    const auto field = [&out](const std::string& text) {
        out += text;
        out += '\0';
    };
    field(std::to_string(call.arguments.size()));
    for (const std::string& argument : call.arguments) {
        field(argument);
    }
    field(call.working_directory);
    for (const std::optional<std::string>* text :
         {&call.stdout_path, &call.stderr_path, &call.mark}) {
        field(*text ? "1" : "0");
        field(text->value_or(""));
    }
    field(call.append_output ? "1" : "0");
    // The environment as it is now: what this process set since the spawner was made
    // (OSDPROCESSORS, say) reaches the program too.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        field(*entry);
    }
    return out;
}

bool unpacked(const std::string& packet, program_call& call) {
    std::vector<std::string> fields;
    for (std::size_t from = 1; from < packet.size();) {
        const std::size_t end = packet.find('\0', from);
        if (end == std::string::npos) {
            return false;
        }
        fields.push_back(packet.substr(from, end - from));
        from = end + 1;
    }
    if (fields.empty()) {
        return false;
    }
    const std::size_t count = std::strtoul(fields[0].c_str(), nullptr, 10);
    if (fields.size() < count + 9) {
        return false;
    }
    call.arguments.assign(fields.begin() + 1, fields.begin() + 1 + static_cast<long>(count));
    std::size_t at = count + 1;
    call.working_directory = fields[at++];
    for (std::optional<std::string>* text : {&call.stdout_path, &call.stderr_path, &call.mark}) {
        const bool given = fields[at++] == "1";
        *text = given ? std::optional(fields[at]) : std::nullopt;
        ++at;
    }
    call.append_output = fields[at++] == "1";
    call.environment.emplace(fields.begin() + static_cast<long>(at), fields.end());
    return true;
}

bool send_packet(int socket, const std::string& packet) {
    ssize_t sent;
    do {
        sent = ::send(socket, packet.data(), packet.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(packet.size());
}

// The next packet; none at the end (or on an error). `wait` no: none when none is there.
std::optional<std::string> receive_packet(int socket, bool wait) {
    // One buffer for every packet: each process has one thread that speaks on the socket.
    static std::vector<char> buffer(k_largest_packet);
    ssize_t got;
    do {
        got = ::recv(socket, buffer.data(), buffer.size(), wait ? 0 : MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(got));
}

void keep_report(const std::string& packet) {
    report r{};
    if (std::sscanf(packet.c_str() + 1, "%ld %ld %d %" SCNd64 " %" SCNd64, &r.pid, &r.group, &r.raw,
                    &r.cpu_ms, &r.peak_kib) == 5) {
        g_reports.push_back(r);
    }
}

// The spawner's own end of every program it started: told as the program ends.
void tell_ended(int socket) {
    for (;;) {
        siginfo_t info{};
        int looked;
        do {
            looked = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
        } while (looked < 0 && errno == EINTR);
        if (looked < 0 || info.si_pid == 0) {
            return;
        }
        const pid_t group = ::getpgid(info.si_pid);
        int raw = 0;
        rusage usage{};
        pid_t pid;
        do {
            pid = ::wait4(info.si_pid, &raw, WNOHANG, &usage);
        } while (pid < 0 && errno == EINTR);
        if (pid <= 0) {
            return;
        }
        const auto us = [](const timeval& t) {
            return std::int64_t{t.tv_sec} * 1000000 + std::int64_t{t.tv_usec};
        };
        char text[128];
        std::snprintf(text, sizeof text, "R%ld %ld %d %" PRId64 " %" PRId64, static_cast<long>(pid),
                      group > 0 ? static_cast<long>(group) : 0L, raw,
                      (us(usage.ru_utime) + us(usage.ru_stime)) / 1000,
                      static_cast<std::int64_t>(usage.ru_maxrss));
        (void)send_packet(socket, text);
    }
}

[[noreturn]] void spawner_main(int socket) {
    // Nothing of the runner's terminal or pipes is held: whoever waits for the runner's
    // output to end is not kept waiting by the spawner.
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (nothing >= 0) {
            ::dup2(nothing, stream);
        }
    }
    // The runner alone reacts to the terminal's and the system's signals; the programs get
    // theirs at their defaults (spawn_here sets them so).
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        ::signal(signal_number, SIG_IGN);
    }
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    ::sigprocmask(SIG_SETMASK, &child, nullptr);
    const int ends = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
    for (;;) {
        pollfd looks[2] = {{socket, POLLIN, 0}, {ends, POLLIN, 0}};
        if (::poll(looks, ends >= 0 ? 2 : 1, ends >= 0 ? -1 : 50) < 0 && errno != EINTR) {
            ::_exit(1);
        }
        if (ends >= 0 && (looks[1].revents & POLLIN) != 0) {
            signalfd_siginfo taken;
            while (::read(ends, &taken, sizeof taken) > 0) {
            }
        }
        tell_ended(socket);
        if ((looks[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const std::optional<std::string> packet = receive_packet(socket, true);
        if (!packet) {
            ::_exit(0);  // the runner has gone
        }
        program_call call;
        if (packet->empty() || (*packet)[0] != 'P' || !unpacked(*packet, call)) {
            (void)send_packet(socket, "Ea request the spawner could not read");
            continue;
        }
        const expected<long> started = spawn_here(call);
        (void)send_packet(socket, started ? "S" + std::to_string(*started) : "E" + started.error());
    }
}

}  // namespace

namespace detail {

bool spawner_running() {
    return g_socket >= 0;
}

expected<long> spawn_by_spawner(const program_call& call) {
    if (!send_packet(g_socket, packed(call))) {
        return fail("could not start '" + call.arguments.front() +
                    "': the spawner is gone: " + std::strerror(errno));
    }
    for (;;) {
        const std::optional<std::string> packet = receive_packet(g_socket, true);
        if (!packet || packet->empty()) {
            return fail("could not start '" + call.arguments.front() + "': the spawner is gone");
        }
        switch ((*packet)[0]) {
            case 'R':
                keep_report(*packet);
                break;
            case 'S':
                return std::strtol(packet->c_str() + 1, nullptr, 10);
            case 'E':
                return fail(packet->substr(1));
            default:
                break;
        }
    }
}

bool take_spawner_report(long& pid, long& group, int& raw, std::int64_t& cpu_ms,
                         std::int64_t& peak_kib) {
    if (g_socket >= 0) {
        while (const std::optional<std::string> packet = receive_packet(g_socket, false)) {
            if (!packet->empty() && (*packet)[0] == 'R') {
                keep_report(*packet);
            }
        }
    }
    if (g_reports.empty()) {
        return false;
    }
    const report r = g_reports.front();
    g_reports.pop_front();
    pid = r.pid;
    group = r.group;
    raw = r.raw;
    cpu_ms = r.cpu_ms;
    peak_kib = r.peak_kib;
    return true;
}

bool spawner_reports_waiting() {
    return !g_reports.empty();
}

int spawner_descriptor() {
    return g_socket;
}

}  // namespace detail

status start_spawner() {
    if (g_socket >= 0) {
        return {};
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return fail(std::string("could not make the spawner's socket: ") + std::strerror(errno));
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const std::string why = std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return fail("could not start the spawner: " + why);
    }
    if (pid == 0) {
        ::close(ends[0]);
        spawner_main(ends[1]);
    }
    ::close(ends[1]);
    g_socket = ends[0];
    return {};
}

}  // namespace platform
