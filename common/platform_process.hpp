#pragma once

// Processes: starting programs, how they ended, this process and its environment, and the
// machine it runs on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace platform {

// Exit code recorded for a program that could not be started at all.
inline constexpr int k_exit_not_started = 127;
// A program ended by signal N is recorded as k_exit_signal_base + N.
inline constexpr int k_exit_signal_base = 128;

long process_id();
// True while a process of that id runs on this host (or cannot be told apart from one).
bool process_exists(long pid);
// The name of this host; "localhost" when it cannot be had.
std::string host_name();
status set_environment(const std::string& name, const std::string& value);
std::optional<std::string> get_environment(const std::string& name);

// How a child ended, before it becomes a recorded exit code.
struct wait_status {
    bool started = false;
    bool signalled = false;
    int code = 0;  // exit code, or signal number when signalled

    int recorded_exit_code() const;
};

struct program_call {
    std::vector<std::string> arguments;      // arguments[0] is the program path
    std::string working_directory;           // empty: the caller's own
    std::optional<std::string> stdout_path;  // none: inherited
    std::optional<std::string> stderr_path;  // none: inherited
    // "NAME=VALUE" put into the program's environment, which every process it starts
    // inherits: what tells its descendants when they have left its process group.
    std::optional<std::string> mark = std::nullopt;
    // The output streams added to the end of their files, which are kept (and made when
    // missing), instead of going to files made anew; one file for both where the paths are
    // the same, so that the lines stand in the order they were written.
    bool append_output = false;
    // The whole environment the program gets ("NAME=VALUE" each), the mark put after it;
    // none: this process's own.
    std::optional<std::vector<std::string>> environment = std::nullopt;
};

// Starts the spawner, a small process that starts every program spawn_program is asked for
// from then on (with both output streams going to files), so that what a program is told
// it used is its own: a child takes the peak memory of the process it was started from.
// Made while this process is small, before it reads what makes it large. A failure when the
// system would not make it: programs are then started from this process.
status start_spawner();

// Starts the program directly (no command interpreter) in a process group of its own, with
// standard input from /dev/null, every signal at its default and none blocked. The files
// its output streams go to are removed and created anew, so nothing that an earlier program
// still holds open can write into them (unless they are appended to). Nothing is waited for. The
// started program's process id, which is also its group's.
expected<long> spawn_program(const program_call& call);

// Starts the program as spawn_program does and waits until it has ended.
wait_status run_program(const program_call& call);

// The process ids of this process's children, those left to it as their reaper included;
// none where the system cannot tell.
std::vector<long> child_processes();
// The "NAME=VALUE" entry of the process's environment; none when it has no such entry or
// it cannot be read.
std::optional<std::string> environment_entry(long pid, const std::string& name);

// Milliseconds of a clock that only goes forward.
std::int64_t monotonic_ms();

// Gives memory that was freed back to the system, where the allocator can.
void release_free_memory();

// The number of processors this process may run on (its CPU set), at least 1.
int processor_count();

}  // namespace platform
