#pragma once

// The lines of a run's captured text that group failures: the first line a run did not have
// before, and that line put in the shape of its failure, so that the runs a person would
// call one breakage fall together however their machines, addresses and paths differ. The
// history groups tonight's news by them, the HTML report the runs of a pass.

#include <optional>
#include <string>
#include <string_view>

// The line with each whole-word use of the machine's name (not within a longer word of
// letters and digits) put as "<machine>", so that lines that differ only by the machine
// they name fall together: "pacman.6e NOT FOUND" and "galaga.6e NOT FOUND" are one.
inline constexpr std::string_view k_machine_mask = "<machine>";
std::string machine_masked(std::string_view line, std::string_view machine);

// The shape of a failure line, as clustering systems take it: the machine's own name
// masked as above, then each path (a word with a "/" or "\" in it) as "<path>", and each
// number as "<n>": a word of digits, of hexadecimal digits with a digit among them ("4d30",
// "6e"), or with "0x" before ("0xed"). Words are runs of letters and digits, so "z8k" and
// "ym2151" stay as they are. "cpu_z8k: unknown opcode 0xed at 4d30" is
// "cpu_z8k: unknown opcode <n> at <n>".
inline constexpr std::string_view k_path_mask = "<path>";
inline constexpr std::string_view k_number_mask = "<n>";
std::string normalised_line(std::string_view line, std::string_view machine);

// The first line of `now` that `before` does not have anywhere, whole; none when every line
// of `now` stands somewhere in `before`.
std::optional<std::string> first_new_line(const std::optional<std::string>& before,
                                          const std::optional<std::string>& now);

// A line as a report shows it: cut to a length a report line can carry, never inside a
// character. Lines are compared whole, and only cut where they are shown.
std::string shown_line(std::string_view line);

// The line that tells a run's failure, as the history's groups and the HTML report's runs
// that failed alike take it, with the stream it stands in and its shape: against what the
// run had before, the first line of its standard error that it did not have, else of its
// standard output (none when every line stood there before); and for a run with nothing
// before it, the last line of its standard error that is not blank, else of its standard
// output, which tells how it ended (none when both are blank).
struct failure_line {
    std::string stream;  // "standard error" or "standard output"
    std::string line;
    std::string shape;  // normalised_line of it
};
std::optional<failure_line> failure_line_of(const std::optional<std::string>& err_before,
                                            const std::optional<std::string>& out_before,
                                            const std::optional<std::string>& err,
                                            const std::optional<std::string>& out,
                                            std::string_view machine);
std::optional<failure_line> failure_line_alone(const std::optional<std::string>& err,
                                               const std::optional<std::string>& out,
                                               std::string_view machine);
