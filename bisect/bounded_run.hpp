#pragma once

// A program of the bisection (git, the user's build command, the runner) run to its end, to
// a time limit, or to an interrupt or terminate signal: whatever it started ends with it.
// What it prints goes to the bisection's log as it comes, however much it is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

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

// The last `most` bytes of the log, from the start of a line: what a program printed last.
std::string log_tail(const std::string& log, std::size_t most);

// The program's path: as given when it names a folder, else the first of that name on the
// search path.
std::string program_path(const std::string& name);

// Runs the call in a process group of its own, both of its output streams added to the log
// as they come; at the limit or on a signal the group is sent SIGTERM, then SIGKILL after a
// grace of two seconds.
run_end run_bounded(const bounded_call& call);

// The same with what the program prints to standard output given back (its standard error
// goes to the log), when it ended with 0 and said at most `most` bytes. A failure, with the
// kind `interrupted` when an interrupt or terminate signal came, otherwise in the words of
// what went wrong.
expected<std::string> output_of(const bounded_call& call, std::size_t most = 1 << 20);

}  // namespace bisect
