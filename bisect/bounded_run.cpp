/*
 * Starts a program, watches it until its whole process group is gone, and reports how it ended.
 * Both ways of running share run_to_end and differ only in where standard output goes: to the log,
 * or to a scratch file that is read back. The watching loop collects ended children, checks for
 * signals and the limit, and steps up from SIGTERM to SIGKILL.
 */
#include "bisect/bounded_run.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"

namespace bisect {

void add_to_log(const std::string& log, std::string_view text) {
    if (text.empty()) {
        return;
    }
    // The log tells the morning what the bisection did; a log that cannot be added to
    // loses only its own lines.
    if (const platform::file_ptr out{std::fopen(log.c_str(), "a")}) {
        std::fwrite(text.data(), 1, text.size(), out.get());
    }
}

// A missing log gives an empty text.
std::string log_tail(const std::string& log, std::size_t most) {
    const std::optional<platform::file_status> found = platform::stat_path(log);
    if (!found) {
        return "";
    }
    const std::int64_t from =
        std::max<std::int64_t>(0, found->size - static_cast<std::int64_t>(most));
    std::string tail = read_file_range(log, from, most).value_or("");
    // A tail that does not begin at the start of the file probably begins mid-line, so it is cut
    // through its first newline. For a log of 1000 bytes and a most of 300, reading starts at 700.
    // A tail without a newline is kept whole.
    if (from > 0) {
        const std::size_t line = tail.find('\n');
        tail.erase(0, line == std::string::npos ? 0 : line + 1);
    }
    return tail;
}

namespace {

run_end run_to_end(const bounded_call& call, const std::string& out, const std::string& err) {
    // The signals are let through only while this waits, so none is lost between looks.
    const platform::signal_watch watch;
    run_end end;
    platform::program_call program{call.arguments, call.working_directory, out, err};
    // Needed because the log already holds earlier lines, and because both streams may name the
    // same file.
    program.append_output = true;
    program.arguments.front() = program_path(program.arguments.front());
    const expected<long> pid = platform::spawn_program(program);
    if (!pid) {
        add_to_log(call.log,
                   "could not start '" + call.arguments.front() + "': " + pid.error() + "\n");
        return end;
    }
    end.started = true;
    constexpr std::int64_t k_grace_ms = 2000;
    const std::int64_t start = platform::monotonic_ms();
    std::optional<std::int64_t> stopping_since;
    bool ended = false;
    // The program's own end is not enough: the loop also waits for the processes it left in its
    // group.
    while (!ended || platform::group_exists(*pid)) {
        while (const std::optional<platform::ended_child> child = platform::collect_ended_child()) {
            // Children with another pid are collected as well, but their status is dropped.
            if (child->pid == *pid) {
                end.exit_code = child->status.recorded_exit_code();
                ended = true;
            }
        }
        if (ended) {
            // What it started and left behind ends with it.
            platform::signal_group(*pid, SIGKILL);
            if (!platform::group_exists(*pid)) {
                break;
            }
        } else {
            const std::int64_t now = platform::monotonic_ms();
            if (!stopping_since) {
                // The interrupt is looked at first, so a call never counts as both interrupted and
                // timed out. A limit of 0 stops the program at the first look; a negative one
                // never does.
                end.interrupted = !call.despite_signals && platform::termination_pending();
                end.timed_out =
                    !end.interrupted && call.limit_ms >= 0 && now - start >= call.limit_ms;
                if (end.interrupted || end.timed_out) {
                    platform::signal_group(*pid, SIGTERM);
                    stopping_since = now;
                }
            } else if (now - *stopping_since >= k_grace_ms) {
                platform::signal_group(*pid, SIGKILL);
            }
        }
        platform::wait_for_events(100);
    }
    // Catches a signal that came while the program was ending by itself; the caller then stops
    // even if the exit code is 0.
    end.interrupted = end.interrupted || (!call.despite_signals && platform::termination_pending());
    return end;
}

}  // namespace

std::string program_path(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const std::string path = platform::get_environment("PATH").value_or("/usr/bin:/bin");
    // Empty entries are passed over. For "/usr/bin:/bin" the pieces are 0 to 8 and 9 to 13, then
    // from becomes 14, past the size of 13, and the loop ends.
    for (std::size_t from = 0; from <= path.size();) {
        const std::size_t end = std::min(path.find(':', from), path.size());
        if (end > from) {
            const std::string candidate = join_path(path.substr(from, end - from), name);
            if (const auto found = platform::stat_path(candidate); found && found->is_regular) {
                return candidate;
            }
        }
        from = end + 1;
    }
    // Not found: the bare name is handed back, and starting it is left to succeed or fail.
    return name;
}

run_end run_bounded(const bounded_call& call) {
    return run_to_end(call, call.log, call.log);
}

expected<std::string> output_of(const bounded_call& call, std::size_t most) {
    // The name is fixed by the log, so two calls with the same log must not run at once.
    const std::string out = call.log + ".answer";
    (void)platform::remove_file(out);  // of an earlier call: the answer is this call's alone
    const run_end end = run_to_end(call, out, call.log);
    const std::optional<platform::file_status> found = platform::stat_path(out);
    // Read before the scratch file is removed, but returned only after the checks on how the
    // program ended, whose failures come first.
    expected<std::string> answer =
        found && found->size <= static_cast<std::int64_t>(most)
            ? read_file(out)
            : expected<std::string>(fail("it said more than " + std::to_string(most) + " bytes"));
    (void)platform::remove_file(out);  // a scratch file
    const std::string what = "'" + call.arguments.front() + "'";
    // The order matters: callers tell an interrupt by its kind, and a program that was stopped or
    // never started would otherwise be reported by its exit code alone.
    if (end.interrupted) {
        return fail(what + " was interrupted", failure_kind::interrupted);
    }
    if (!end.started) {
        return fail(what + " could not be started");
    }
    if (end.timed_out) {
        return fail(what + " took longer than its limit");
    }
    if (end.exit_code != 0) {
        return fail(what + " ended with " + std::to_string(end.exit_code));
    }
    return answer;
}

}  // namespace bisect
