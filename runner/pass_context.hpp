#pragma once

// What a test pass shares, handed down to every part of the runner: the settings, the
// runner's own paths and what the listing told about the build. And the run slot: what one
// run uses for itself alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "flavour.hpp"
#include "settings.hpp"

// What the root element of the listing says about the build.
struct listing_facts {
    flavour app_type = flavour::unknown;
    int debug_build = 0;
    growable_string build;
    int config_version = 10;
};

// What this runner does of a pass: all of it, or for a pass split into shards across hosts
// the preparation before them, one shard, or the check that all shards are complete.
enum class pass_role { whole, prepare, shard, check };

// The most machines tested at once: each has a run folder and an emulator of its own.
inline constexpr int k_most_jobs = 1024;

struct pass_context {
    runner_settings settings;
    std::string process_id;
    // What names this runner's own folders: the process id, and for the runners of a
    // pass across hosts also the host, since a process id alone is not unique there.
    std::string instance;
    pass_role role = pass_role::whole;
    int shard_number = 1;  // K of "K/N", from 1
    int shard_count = 1;   // N
    std::string start_directory;
    std::string pause_file;    // "pause.<pid>" in the start folder
    std::string listing_path;  // listxml.xml in the output folder
    std::string temp_folder;   // vtl_temp.<pid> in the start folder
    std::string ini_folder;    // the emulator INI, in the temporary folder
    growable_string debug_script;
    listing_facts listing;
    int slot_count = 1;  // machines tested at once, each in a run slot of its own
    // The wall time each machine took in an earlier pass, by machine name: the machines
    // with one are handed out longest first.
    std::unordered_map<std::string, std::int64_t> earlier_wall_ms;

    const std::string& output_folder() const { return text_of(settings.output_folder); }
};

// A file of the pass in the output folder: `whole_name` for a pass on one host, and for
// shard K of N `<shard_prefix>KofN.txt`.
std::string pass_file_path(const pass_context& ctx, int shard_number, std::string_view whole_name,
                           std::string_view shard_prefix);

// How the runner ends: its exit status and the word it prints last (none: its last line
// was printed already).
struct runner_end {
    int status = 0;
    const char* word = nullptr;
};

inline constexpr runner_end k_finished{0, "finished"};
inline constexpr runner_end k_aborting{1, "aborting"};
inline constexpr runner_end k_aborted{1, "aborted"};

// The start of the names of a runner's own folders in the start folder, before its
// instance: its temporary folder, and the run folder of its first slot.
inline constexpr const char* k_temp_folder_prefix = "vtl_temp.";
inline constexpr const char* k_run_folder_prefix = "dummy_root.";

// The folder one run happens in and the files its output streams are captured into.
// Nothing else writes or removes them while the slot's run goes on.
struct run_slot {
    std::string run_folder;
    std::string stdout_capture;
    std::string stderr_capture;
};

// The pass's first slot: dummy_root.<pid> in the start folder and tmp_stdout, tmp_stderr in
// the temporary folder; slot N after it has ".N" after each name.
run_slot make_run_slot(const pass_context& ctx, int index);
