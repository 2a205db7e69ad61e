#pragma once

// The runner's settings (the keys of "vantrel.xml").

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
    // Settings of long passes.
    int jobs = 1;           // machines tested at once; 0: one per processor
    int run_timeout = 0;    // seconds an emulator start may take; 0: no limit
    int resume = 0;         // 1: go on with the pass whose journal is in the output folder
    growable_string shard;  // "K/N": only every N-th machine of the driver list, from the K-th
};

// The settings table bound to `settings`, in its fixed order.
config_table runner_settings_table(runner_settings& settings);

// Shorthands for the texts the runner always has once it started.
inline const std::string& text_of(const growable_string& s) {
    static const std::string empty;
    return s ? *s : empty;
}
