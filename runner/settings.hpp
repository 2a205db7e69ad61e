#pragma once

// The runner's settings (37 keys of "vantrel.xml") and its process-wide paths.

#include <string>

#include "config.hpp"

struct runner_settings {
    growable_string executable;
    growable_string str;
    growable_string listxml_file;
    int use_autosave = 0;
    int use_ramsize = 0;
    int write_mng = 0;
    int use_valgrind = 0;
    growable_string rompath;
    int use_bios = 0;
    int use_sound = 0;
    int use_throttle = 0;
    int use_debug = 0;
    growable_string xpath_expr;
    int use_devices = 1;
    int hack_ftr = 0;
    int hack_biospath = 0;
    int hack_mngwrite = 0;
    int use_nonrunnable = 0;
    growable_string output_folder;
    growable_string device_file;
    int use_isbios = 0;
    int store_output = 0;
    int clear_output_folder = 0;
    int test_createconfig = 1;
    growable_string additional_options;
    int skip_mandatory = 0;
    int osdprocessors = 1;
    int print_xpath_results = 0;
    int test_softreset = 0;
    int hack_strell = 0;
    int write_avi = 0;
    int verbose = 0;
    int write_wav = 0;
    int use_dipswitches = 0;
    int use_configurations = 0;
    growable_string hashpath;
    int use_softwarelist = 0;
};

// Application types, from the root element of the machine listing.
inline constexpr int k_app_unknown = 0;
inline constexpr int k_app_vemu = 1;
inline constexpr int k_app_nolt = 2;

// Paths and values shared by every part of the runner.
struct runner_state {
    std::string process_id;
    std::string start_directory;
    growable_string run_folder;
    growable_string pause_file;
    growable_string listing_path;
    growable_string temp_folder;
    growable_string stdout_capture;
    growable_string stderr_capture;
    growable_string ini_folder;
    growable_string debug_script;
    int app_type = k_app_unknown;
    int debug_build = 0;
    growable_string build;
    int config_version = 10;
};

extern runner_settings g_settings;
extern runner_state g_state;

// The settings table in its fixed order, closed by the terminating row.
const config_entry* settings_table();

// Puts every setting and path back to its start value (for tests that run the runner's
// parts one after another in one process).
void reset_runner_globals();

// Shorthands for the texts the runner always has once it started.
inline const std::string& text_of(const growable_string& s) {
    static const std::string empty;
    return s ? *s : empty;
}
