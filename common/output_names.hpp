#pragma once

// The names of the runner's own files in an output folder, beside the result documents. The
// runner gives no result document such a name, and the report builder reads none of them
// as one (it reads the figures files as what they are).

#include <string_view>

#include "common/platform_files.hpp"

inline constexpr std::string_view k_listing_file = "listxml.xml";
inline constexpr std::string_view k_xpath_results_file = "xpath_results.xml";
// A machine's software listing is the machine's name with this after it.
inline constexpr std::string_view k_software_listing_suffix = "_listsoftware.xml";
// The pass journal and the figures of the pass's runs; a shard's have the prefix, then
// "<K>of<N>.txt".
inline constexpr const char* k_journal_name = "vtl_journal.txt";
// The first line of every journal; the lines up to the first machine line say the rest:
// among them "setting <name> <value>" for each setting that shapes the pass.
inline constexpr const char* k_journal_heading = "vantrel journal 1";
// After them, lines that are no part of what names the pass: "step <name> <value>" for each
// setting that a bisect step of the pass takes (a path read from the start folder made
// absolute), and "start_folder <path>", the folder the runner started in, whose device files
// it read.
inline constexpr std::string_view k_journal_step_word = "step";
inline constexpr std::string_view k_journal_start_word = "start_folder";
inline constexpr std::string_view k_shard_journal_prefix = "vtl_journal.shard";
inline constexpr const char* k_figures_name = "vtl_figures.txt";
inline constexpr std::string_view k_shard_figures_prefix = "vtl_figures.shard";
// The folder of the runs made again after the pass (rerun_changed): "<run>.<k>.xml" for the
// k-th rerun of a run, and their figures files named as the pass's are.
inline constexpr std::string_view k_reruns_folder = "vtl_reruns";
// The most times a run that changed is run again.
inline constexpr int k_most_reruns = 10;
// The figures of the pass before, which the preparation of a pass across hosts keeps for
// its shards, so that they hand out the longest machines first; no pass's own figures.
inline constexpr const char* k_earlier_figures_name = "vtl_figures.earlier.txt";

// True when the file name is one of the runner's own files.
inline bool is_runner_file(std::string_view name) {
    auto ends_with = [name](std::string_view end) {
        return name.size() >= end.size() && name.substr(name.size() - end.size()) == end;
    };
    return name == k_listing_file || name == k_xpath_results_file ||
           ends_with(k_software_listing_suffix) ||
           // What a killed runner left under a file's temporary name is no result.
           (name.substr(0, 1) == "." && ends_with(platform::k_partial_suffix));
}
