#pragma once

// The runner's settings (the keys of "vantrel.xml"): the typed record, each member's initial
// value its default, and the schema that names them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/config.hpp"
#include "common/settings_schema.hpp"
#include "results/outcome.hpp"

struct runner_settings {
    growable_string executable;
    growable_string str;
    growable_string listxml_file;
    flag use_autosave = 0;
    flag use_ramsize = 0;
    flag write_mng = 0;
    flag use_valgrind = 0;
    growable_string rompath;
    flag use_bios = 0;
    flag use_sound = 0;
    flag use_throttle = 0;
    flag use_debug = 0;
    growable_string xpath_expr;
    flag use_devices = 1;
    flag hack_ftr = 0;
    flag hack_biospath = 0;
    flag hack_mngwrite = 0;
    flag use_nonrunnable = 0;
    growable_string output_folder;
    growable_string device_file;
    flag use_isbios = 0;
    int store_output = 0;
    flag clear_output_folder = 0;
    flag test_createconfig = 1;
    growable_string additional_options;
    flag skip_mandatory = 0;
    int osdprocessors = 1;
    flag print_xpath_results = 0;
    flag test_softreset = 0;
    flag hack_strell = 0;
    flag write_avi = 0;
    flag verbose = 0;
    flag write_wav = 0;
    flag use_dipswitches = 0;
    flag use_configurations = 0;
    growable_string hashpath;
    flag use_softwarelist = 0;
    // Settings of long passes.
    int jobs = 1;           // machines tested at once; 0: one per processor
    int run_timeout = 0;    // seconds an emulator start may take; 0: no limit
    flag resume = 0;        // 1: go on with the pass whose journal is in the output folder
    growable_string shard;  // "K/N": only every N-th machine of the driver list, from the K-th
    // The folder whose figures hand the machines out longest first; none: the output folder.
    growable_string figures_folder;
    // After the pass, each run that changed against the pass before is run again this many
    // times (0 to 10); the folder of that pass, `figures_folder` when not given.
    int rerun_changed = 0;
    growable_string rerun_reference;
    // What is a finding, as the report builder's settings of these names say: the bisect
    // step judges by them, and the progress line counts the failing runs by them.
    flag ignore_exitcode_4 = 0;
    flag show_memleaks = 0;
    flag show_clipped = 0;
    flag print_stdout = 0;
    flag print_stderr = 0;

    judging judging_rules() const;
};

// What a setting of the runner is for, as bits of a schema row's roles:
namespace runner_setting {
// what the pass runs and how: a resume takes only a journal of the same, a bisect step the
// night's own;
inline constexpr unsigned k_shapes = 1;
// what the pass is fed from or split by (a ready listing, a shard): a resume takes only the
// same, a step none;
inline constexpr unsigned k_feeds = 2;
// a run's limits: a step takes the night's, a resume may change them;
inline constexpr unsigned k_limits = 4;
// where the pass writes;
inline constexpr unsigned k_output = 8;
// how fast the pass goes and how much it says;
inline constexpr unsigned k_pace = 16;
// what is a finding: a step takes the night's;
inline constexpr unsigned k_judging = 32;
// a path that is read from the start folder when it is relative (beside the role).
inline constexpr unsigned k_path = 64;
// The settings that name a pass in its journal, and those a bisect step takes.
inline constexpr unsigned k_identity = k_shapes | k_feeds;
inline constexpr unsigned k_step = k_shapes | k_limits | k_judging;
}  // namespace runner_setting

// Every setting of the runner, in the order of the settings file's table.
settings_schema<runner_settings> runner_settings_schema();

// The settings table bound to `settings`, in its fixed order.
config_table runner_settings_table(runner_settings& settings);

// Sets the settings of those names to the values, as the settings file's reader would (an
// integer as atoi reads it, none for a text that is absent); a name no setting has is
// passed over.
void set_values(runner_settings& settings,
                const std::vector<std::pair<std::string, std::optional<std::string>>>& values);

// Shorthands for the texts the runner always has once it started.
inline const std::string& text_of(const growable_string& s) {
    static const std::string empty;
    return s ? *s : empty;
}
