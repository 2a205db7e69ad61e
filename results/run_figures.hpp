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
// it in place of an earlier one (a machine tested again by a resumed pass). The file is a
// file of lines (line_file.hpp).

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/expected.hpp"
#include "common/output_names.hpp"

// How a run's emulator ended, the worst of its starts: it exited, was ended at its time
// limit, or by a signal the runner did not send.
struct run_end {
    enum class kind { exited, time_limit, signal };
    kind how = kind::exited;
    int signal_number = 0;  // with `signal`

    // "exited", "time limit", "signal 11".
    std::string text() const;
    // The end its text names; none for a text that names none.
    static std::optional<run_end> of_text(std::string_view text);
    // The worse of the two: a time limit outweighs a signal, which outweighs an exit.
    run_end worse(const run_end& other) const;
    friend bool operator==(const run_end&, const run_end&) = default;
};

// Every figure of a run is kept in one unit: milliseconds of time, KiB of memory.
struct run_figures {
    std::string machine;
    std::string document;  // the result document's file name
    std::int64_t wall_ms = 0;
    std::int64_t cpu_ms = 0;
    std::int64_t peak_kib = 0;
    run_end end;
};

inline constexpr const char* k_figures_heading = "vantrel figures 1";

std::string figures_line(const run_figures& figures);
// The figures of one line; none for a line that is not one.
std::optional<run_figures> parse_figures_line(std::string_view line);

// True for the name of a pass's figures file, a shard's too.
bool is_figures_file(std::string_view name);

// The figures of every run that the folder's figures files hold, by document file name;
// empty when it has none. A failure when a figures file is there but cannot be read.
using figures_by_document = std::unordered_map<std::string, run_figures>;
expected<figures_by_document> read_folder_figures(const std::string& folder);

// The figures one file holds, by document; none when it is not there or is no figures file
// (another file of the name, a link). A failure when it cannot be read.
expected<figures_by_document> read_figures_file(const std::string& path);
// The figures as one figures file, there whole or not at all.
status write_figures_file(const std::string& path, const figures_by_document& figures);

// A sum of figures that stops at the largest figure there is, never wrapping.
inline std::int64_t saturating_sum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? INT64_MAX : INT64_MIN) : sum;
}

// The figures as the rules that tell a change from noise take them: seconds and MiB.
inline double seconds_of(std::int64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}
inline double mib_of(std::int64_t kib) {
    return static_cast<double>(kib) / 1024.0;
}

// Every way the kit writes a figure.
// Seconds with three decimals, as the figures file and the reports write them: "1.234".
std::string seconds_text(std::int64_t ms);
// Seconds with two decimals, as the history's pass lines write them: "12.30".
std::string seconds_two_decimals(std::int64_t ms);
// Memory in MiB with one decimal, as the reports write it: "45.2 MiB".
std::string memory_text(std::int64_t kib);
// As short as they can be, for the many lines of the history page: seconds to three
// significant digits and whole milliseconds at most, without trailing zeros (0.07, 0.512,
// 1.71, 38.4, 512); MiB whole from 10 on (4.5, 38, 512).
std::string short_seconds(std::int64_t ms);
std::string short_mib(std::int64_t kib);
// A figure of the change rules' units with its unit: "1.92 s", "45.2 MiB".
std::string seconds_words(double seconds);
std::string mib_words(double mib);
