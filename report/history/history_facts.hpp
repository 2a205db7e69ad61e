#pragma once

// What the history report and page say, worked out once for every form: the covered passes
// in figures, what the latest pass brought (newly failing, fixed and changed runs, grouped by
// what they share), the runs that fail the same way in every covered pass folded by their
// findings, the regressions, and the changes between the last two passes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "comparison.hpp"
#include "database.hpp"
#include "expected.hpp"
#include "figure_changes.hpp"
#include "history_reads.hpp"
#include "variant_parts.hpp"

namespace history {

// Results that change this many times within the covered passes are unstable.
inline constexpr int k_unstable_changes = 3;

// One covered pass in figures, and what its runs used together where the runner's figures
// were recorded with it.
struct pass_totals {
    std::size_t runs = 0, failing = 0, newly_failing = 0, fixed = 0, changed = 0;
    std::size_t measured = 0;  // runs with figures
    std::int64_t cpu_ms = 0, wall_ms = 0;
};

// A run whose processor time or peak memory in the latest pass changed, by the rule of
// figure_changes.hpp, against its earlier covered passes in which it came out the same way
// (passing, or failing).
struct figure_change {
    enum class measure { processor_time, peak_memory };
    std::size_t run = 0;
    measure what = measure::processor_time;
    series_change change;     // in seconds, or in MiB
    std::size_t since = 0;    // the pass in the view where it began
    std::size_t earlier = 0;  // the passes it was set against
};

// The rules of a change worth a line, for processor time (seconds) and peak memory (MiB).
struct figure_rules {
    change_rule time{25, 0.1};
    change_rule memory{25, 4};
};

// A component of the listing that the machines of a group share far more often than the
// other machines of the pass. The rule: at least two of the group's machines, and at least
// half of them, are built with it, and its share among them is at least four times its
// share among the pass's other machines (a component every machine has is never a
// suspect). Suspects are ranked by how well the component tells the group apart,
// 2 * with / (group + in_pass): all of the group and none else gives 1.
struct suspect {
    std::string component;    // "device cpu_q"
    std::size_t with = 0;     // of the group's machines, those built with it
    std::size_t group = 0;    // the group's machines
    std::size_t in_pass = 0;  // of the pass's machines, those built with it
    std::size_t pass = 0;     // the pass's machines that the listing names
};
inline constexpr std::size_t k_most_suspects = 3;

// Runs of the latest pass that share what the error report finds in them and the first
// line of their captured text that differs from when they were last seen, the machine each
// names in it masked.
struct run_group {
    std::string findings;           // "exit code 1"; empty when they pass
    std::string stream;             // "standard error" or "standard output"; empty: no line differs
    std::string line;               // a group of one: as it is; of more: masked
    std::vector<std::size_t> runs;  // in the view's order
    std::vector<suspect> suspects;
    // The runs of more than k_most_groups_of_one groups of one run with the same findings,
    // as one group: each has a line of its own.
    bool own_lines = false;
};
inline constexpr std::size_t k_most_groups_of_one = 20;

// Runs folded into one line by what the error report finds in them.
struct folded_cause {
    std::string findings;
    std::vector<std::size_t> runs;
};

// One run's row of the change table between the last two passes.
struct change_row {
    enum class kind { changed, missing, added };
    std::size_t run = 0;
    kind what = kind::changed;
    variant_parts parts;
    // The compared properties that differ; a standard error's values are its first line
    // that differs.
    std::vector<property_difference> differences;
    const outcome_info* before = nullptr;
    const outcome_info* now = nullptr;
};

struct history_facts {
    std::size_t first = 0;            // the first covered pass in the view
    std::vector<pass_totals> totals;  // per covered pass
    std::vector<int> changes;         // per run: changes of its compared values, covered
    std::vector<std::size_t> unstable;
    // Per run: its outcome (failing or not) or its compared values changed within the
    // covered passes.
    std::vector<bool> moved;

    // The latest pass's news.
    std::vector<run_group> newly_failing;
    std::vector<run_group> changed;  // still failing, or still passing, with other values
    std::vector<std::size_t> fixed;
    // Failing in every covered pass, with nothing compared changed.
    std::vector<folded_cause> always_failing;
    bool listing_known = false;  // the latest pass's listing is kept: suspects can be named

    // Failing in the latest pass: those that passed in the recorded history, and those that
    // never did, folded.
    std::vector<regression> regressions;
    std::vector<folded_cause> never_passed;

    std::vector<change_row> change_rows;

    // The runs that got slower or larger in the latest pass, and faster or smaller; the
    // largest change first. `measured` when any covered pass has the runner's figures.
    std::vector<figure_change> slower, faster;
    bool measured = false;
};

// Everything the forms say, read from the database within the caller's transaction.
expected<history_facts> work_out(database& db, const history_view& view, const figure_rules& rules);

// The outcome the run had before the pass, however many passes it was missing; none when
// it had none.
const outcome_info* previous_outcome(const history_view& view, std::size_t run, std::size_t pass);

// The run's latest outcome, from the last covered pass back; none when it has none.
const outcome_info* latest_outcome(const history_view& view, std::size_t run);

// The line with each whole-word use of the machine's name (not within a longer word of
// letters and digits) put as "<machine>", so that lines that differ only by the machine
// they name fall together: "pacman.6e NOT FOUND" and "galaga.6e NOT FOUND" are one.
inline constexpr std::string_view k_machine_mask = "<machine>";
std::string machine_masked(std::string_view line, std::string_view machine);

// The first line of `now` that `before` does not have anywhere; none when every line of
// `now` stands somewhere in `before`. Cut to a length a report line can carry, never inside
// a character.
std::optional<std::string> first_new_line(const std::optional<std::string>& before,
                                          const std::optional<std::string>& now);

}  // namespace history
