#pragma once

// A program of the bisection (git, the user's build command, the runner) run to its end, to
// a time limit, or to an interrupt or terminate signal: whatever it started ends with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bisect {

struct run_end {
    bool started = false;
    bool timed_out = false;
    bool interrupted = false;  // an interrupt or terminate signal came: the bisection ends
    int exit_code = -1;        // as recorded: a signal is 128 + its number
    bool succeeded() const { return started && !timed_out && !interrupted && exit_code == 0; }
};

struct bounded_call {
    std::vector<std::string> arguments;  // arguments[0] is the program
    std::string working_directory;
    std::string log;               // what it prints is added to this file
    std::int64_t limit_ms = -1;    // -1: no limit
    bool despite_signals = false;  // a clearing up, which runs to its end after an interrupt
};

// Adds the text, as it is, to the end of the bisection's log.
void add_to_log(const std::string& log, std::string_view text);

// The program's path: as given when it names a folder, else the first of that name on the
// search path.
std::string program_path(const std::string& name);

// Runs the call in a process group of its own, its output added to the log; at the limit or
// on a signal the group is sent SIGTERM, then SIGKILL after a grace of two seconds.
run_end run_bounded(const bounded_call& call);

// The same with what the program prints to standard output given back (its standard error
// goes to the log), whatever its exit status; none when it could not be started, took too
// long or was interrupted.
std::optional<std::string> output_of(const bounded_call& call);

}  // namespace bisect
