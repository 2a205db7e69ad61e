#pragma once

// The pass plan: what a test pass is, decided by the start-up before anything of the pass
// happens, then handed down as const to every part of the runner: the checked settings,
// the runner's role and its own paths, and the figures of an earlier pass. What the listing
// tells about the build is read later, as `listing_facts`. And the run slot: what one run
// uses for itself alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/flavour.hpp"
#include "runner/plan/settings.hpp"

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

// Who this runner is and where it started.
struct runner_place {
    std::string process_id;
    // What names this runner's own folders: the process id, and for the runners of a
    // pass across hosts also the host, since a process id alone is not unique there.
    std::string instance;
    std::string start_directory;
    std::string pause_file;  // "pause.<pid>" in the start folder
};

struct pass_plan {
    // As the settings file and the command line gave them, checked: the executable by its
    // absolute path, MNG writing off where its folder cannot be made.
    runner_settings settings;
    runner_place place;
    pass_role role = pass_role::whole;
    int shard_number = 1;      // K of "K/N", from 1
    int shard_count = 1;       // N
    std::string listing_path;  // listxml.xml in the output folder
    // The listing the pass reads: `listxml_file`, or the one the emulator writes (or a
    // prepared pass wrote) at listing_path.
    std::string listing_file;
    std::string temp_folder;  // vtl_temp.<pid> in the start folder
    std::string ini_folder;   // the emulator INI, in the temporary folder
    int slot_count = 1;       // machines tested at once, each in a run slot of its own
    // A shard shares the output folder with the others: the pass's own files there, the
    // default INI and the XPath results, were written once by its preparation.
    bool writes_default_ini = true;
    bool writes_xpath_results = false;
    // The wall time each machine took in an earlier pass, by machine name: the machines
    // with one are handed out longest first.
    std::unordered_map<std::string, std::int64_t> earlier_wall_ms;

    const std::string& output_folder() const { return text_of(settings.output_folder); }
    const std::string& instance() const { return place.instance; }
};

// A file of the pass in the output folder: `whole_name` for a pass on one host, and for
// shard K of N `<shard_prefix>KofN.txt`.
std::string pass_file_path(const pass_plan& pass, int shard_number, std::string_view whole_name,
                           std::string_view shard_prefix);

// How the runner ends: its exit status, why when it did not finish (printed before the
// word; empty when its lines said it already), and the word it prints last (none: its last
// line was printed already).
struct runner_end {
    int status = 0;
    const char* word = nullptr;
    std::string reason;
};

// The exit status of a runner refused because another holds its output folder or shard:
// a temporary failure, which a scheduler may retry.
inline constexpr int k_exit_in_use = 75;

inline const runner_end k_finished{0, "finished", {}};
inline const runner_end k_aborting{1, "aborting", {}};
inline const runner_end k_aborted{1, "aborted", {}};

// The end of a runner refused before its pass began, or whose pass could not go on.
inline runner_end aborting(std::string reason) {
    return {1, "aborting", std::move(reason)};
}
inline runner_end aborted(std::string reason) {
    return {1, "aborted", std::move(reason)};
}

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
run_slot make_run_slot(const pass_plan& pass, int index);

// The runner's temporary folder, vtl_temp.<instance> in the start folder, and the run
// folder of its slot `index`, relative to the start folder.
std::string temp_folder_of(const runner_place& place);
std::string run_folder_of(const runner_place& place, int index);
