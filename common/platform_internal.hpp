#pragma once

// What the platform layer's parts share among themselves; nothing outside it uses this.

#include <signal.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform.hpp"

namespace platform::detail {

// "could not <operation> '<path>': <the system's reason>".
std::string reason(const std::string& operation, const std::string& path);
// Done for a C call's 0; the reason, as above, for anything else.
status checked(int result, const std::string& operation, const std::string& path);
// Writes all of the data, retrying where the system wrote less; false on an error.
bool write_all(int file, std::string_view data);
// A child's raw wait status as the kit records it.
wait_status decode(int raw);

// Starts the program from this process (spawn_program's work).
expected<long> spawn_here(const program_call& call);
// The spawner (platform_spawner.cpp): whether this process has one, a program started by it,
// the ends of its programs it told and that are not collected yet, and its descriptor that
// a wait for events watches (-1 for none).
bool spawner_running();
expected<long> spawn_by_spawner(const program_call& call);
bool take_spawner_report(long& pid, long& group, int& raw, std::int64_t& cpu_ms,
                         std::int64_t& peak_kib);
bool spawner_reports_waiting();
int spawner_descriptor();

// The signals the runner watches, and the mask to wait with.
inline constexpr int k_watched_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD};
extern sigset_t g_watched;
extern sigset_t g_wait_mask;
extern bool g_watching;
// While a key_watch is alive: the waits for events end at a typed key too.
extern bool g_keys_watched;
extern volatile sig_atomic_t g_termination;
void note_signal(int signal_number);

}  // namespace platform::detail
