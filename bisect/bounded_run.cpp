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

namespace {

// Adds the file's bytes to the log and removes it.
void move_to_log(const std::string& path, const std::string& log) {
    if (const expected<std::string> bytes = read_file(path)) {
        add_to_log(log, *bytes);
    }
    (void)platform::remove_file(path);  // a scratch file: the scratch folder goes anyway
}

run_end run_to_end(const bounded_call& call, const std::string& out, const std::string& err) {
    // The signals are let through only while this waits, so none is lost between looks.
    const platform::signal_watch watch;
    run_end end;
    platform::program_call program{call.arguments, call.working_directory, out, err};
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
    while (!ended || platform::group_exists(*pid)) {
        while (const std::optional<platform::ended_child> child = platform::collect_ended_child()) {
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
    end.interrupted = end.interrupted || (!call.despite_signals && platform::termination_pending());
    return end;
}

}  // namespace

std::string program_path(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const std::string path = platform::get_environment("PATH").value_or("/usr/bin:/bin");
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
    return name;
}

run_end run_bounded(const bounded_call& call) {
    const std::string out = call.log + ".out", err = call.log + ".err";
    const run_end end = run_to_end(call, out, err);
    move_to_log(out, call.log);
    move_to_log(err, call.log);
    return end;
}

std::optional<std::string> output_of(const bounded_call& call) {
    const std::string out = call.log + ".answer", err = call.log + ".err";
    const run_end end = run_to_end(call, out, err);
    move_to_log(err, call.log);
    expected<std::string> answer = read_file(out);
    (void)platform::remove_file(out);  // a scratch file
    if (!end.started || end.timed_out || end.interrupted || !answer) {
        return std::nullopt;
    }
    return std::move(*answer);
}

}  // namespace bisect
