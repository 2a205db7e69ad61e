#pragma once

// What each run of a pass used, as the runner measured it: its wall time, its processor
// time and its peak memory. The runner keeps them in a file of the pass beside its journal,
// apart from the result documents, which they leave as they are:
//
//     vantrel figures 1
//     <machine> TAB <document> TAB <wall seconds> TAB <processor seconds> TAB <peak KiB> TAB <end>
//
// a line per run, written as its machine is done; seconds with three decimals; the end
// "exited", "time limit" or "signal N". Names are written with backslash, tab, line feed
// and carriage return as "\\", "\t", "\n" and "\r". A later line for a document stands for
// it in place of an earlier one (a machine tested again by a resumed pass).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "expected.hpp"

struct run_figures {
    std::string machine;
    std::string document;  // the result document's file name
    std::int64_t wall_ms = 0;
    std::int64_t cpu_ms = 0;
    std::int64_t peak_kib = 0;
    std::string end;  // how its emulator ended
};

inline constexpr const char* k_figures_name = "vtl_figures.txt";
// A shard's figures: this, then "<K>of<N>.txt".
inline constexpr std::string_view k_shard_figures_prefix = "vtl_figures.shard";
inline constexpr const char* k_figures_heading = "vantrel figures 1";

// The ends of a run.
inline constexpr const char* k_end_exited = "exited";
inline constexpr const char* k_end_time_limit = "time limit";

std::string figures_line(const run_figures& figures);
// The figures of one line; none for a line that is not one.
std::optional<run_figures> parse_figures_line(std::string_view line);

// True for the name of a pass's figures file, a shard's too.
bool is_figures_file(std::string_view name);

// The figures of every run that the folder's figures files hold, by document file name;
// empty when it has none. A failure when a figures file is there but cannot be read.
using figures_by_document = std::unordered_map<std::string, run_figures>;
expected<figures_by_document> read_folder_figures(const std::string& folder);

// Seconds with three decimals, as the figures file and the reports write them: "1.234".
std::string seconds_text(std::int64_t ms);
// Memory in MiB with one decimal, as the reports write it: "45.2 MiB".
std::string memory_text(std::int64_t kib);
