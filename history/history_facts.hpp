#pragma once

// What the history report and page say, worked out once for every form: the covered passes
// in figures; the latest pass's news, every run of it sorted into one place (newly failing
// and changed runs grouped by the shape of their failure, with the builds they broke
// between; fixed, known, unstable; failing as before, folded); the regressions by range; the
// runs whose figures changed; and the changes between the last two passes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "common/variant_parts.hpp"
#include "history/bisections.hpp"
#include "history/database.hpp"
#include "history/failing_ages.hpp"
#include "history/figure_changes.hpp"
#include "history/history_reads.hpp"
#include "report/report_settings.hpp"
#include "results/comparison.hpp"
#include "results/failure_lines.hpp"

namespace history {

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
    std::string component;          // "device cpu_q"
    std::size_t with = 0;           // of the group's machines, those built with it
    std::size_t group = 0;          // the group's machines
    std::size_t in_pass = 0;        // of the pass's machines, those built with it
    std::size_t pass = 0;           // the pass's machines that the listing names
    std::vector<std::string> also;  // other names of it: components in the same machines
};
inline constexpr std::size_t k_most_suspects = 3;

// The passes between which a group's runs broke: the last pass where they were good (a
// range when its runs were last seen good in different passes) and the first where they
// were bad, by their index in the view.
struct build_range {
    std::size_t good_first = 0, good_last = 0;
    std::size_t bad = 0;
};

// Runs of the latest pass that share what the error report finds in them, what changed in
// them, and the shape of the first line of their captured text that is new against when
// they were last seen (failure_lines.hpp).
// What the command that bisects a group is made of, by the report's settings: the build to
// run at each revision and the emulator it makes (none: the night's own emulator), and
// whether the bisect mode is set up.
struct bisect_hints {
    std::string build_command;
    std::string emulator;
    bool unattended = false;
};

struct run_group {
    std::string findings;           // "exit code 1"; empty when they pass
    std::string properties;         // of changed runs: "png_crc", "exitcode, stderr"
    std::string stream;             // "standard error" or "standard output"; empty: no line is new
    std::string line;               // the line's shape
    std::string example;            // one real line of it, its first run's
    std::vector<std::size_t> runs;  // in the view's order
    std::vector<suspect> suspects;
    // The runs of more than k_most_groups_of_one groups of one run with the same findings,
    // as one group: each has a line of its own.
    bool own_lines = false;
    // Every run of it was run again, and each rerun gave its run's result: the change holds.
    bool confirmed = false;
    std::optional<build_range> builds;      // none when none of its runs was seen good before
    std::optional<bisect_answer> bisected;  // what its bisection found, once there was one
};
inline constexpr std::size_t k_most_groups_of_one = 20;

// What tells a group of a pass's news from the others of that pass, as its bisection is
// kept: its findings, what changed and its line's shape.
std::string group_key(const run_group& g);

// Runs folded into one line by what the error report finds in them and the shape of the
// line that tells their failure, with since when the longest failing of them fails.
struct folded_cause {
    std::string findings;
    std::vector<std::size_t> runs;
    std::string stream;  // of the line; empty when none tells their failure
    std::string shape;
    std::optional<failing_age> oldest;
    bool one_since = true;  // every run of it began to fail in the same pass
};

// Newly failing or changed runs of the latest pass that a known issue names, by issue,
// grouped as the others.
struct known_group {
    std::size_t issue = 0;  // in the known issues
    std::string note;
    std::vector<run_group> groups;
};

// The regressions of the latest pass that began and last passed in the same passes.
struct regression_range {
    std::optional<pass_info> since;
    std::optional<pass_info> last_passed;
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

// Changes of runs' figures that began in one earlier pass and hold since, folded.
struct figure_fold {
    std::size_t since = 0;
    std::vector<figure_change> changes;
};

// How every run of the latest pass is sorted, each into one of these.
struct pass_sorting {
    std::size_t newly_failing = 0, fixed = 0, changed = 0, known = 0, unstable = 0,
                failing_since = 0, never_passed = 0, passing = 0;
    // Of the latest pass's newly failing and fixed runs as the passes count them, those the
    // news tells apart: as known, as unstable.
    std::size_t newly_known = 0, newly_unstable = 0, fixed_unstable = 0;
    std::size_t newly_flaky = 0, fixed_flaky = 0;
    std::size_t flaky = 0;    // runs flaky on tonight's build, where reruns were made
    std::size_t missing = 0;  // of the pass before, not in the latest
    std::size_t total() const {
        return newly_failing + fixed + changed + known + unstable + flaky + failing_since +
               never_passed + passing;
    }
};

struct history_facts {
    std::size_t first = 0;            // the first covered pass in the view
    std::vector<pass_totals> totals;  // per covered pass
    // Per run: the covered passes in which its outcome or its compared values changed.
    std::vector<int> changes;
    int unstable_at = report_settings{}.unstable_changes;
    // Per run: the latest `unstable_window` covered passes in which it changed; runs that
    // changed in `unstable_at` or more of them are unstable.
    std::vector<int> recent_changes;
    std::size_t unstable_window = 0;
    std::vector<std::size_t> unstable;
    // Per run: its outcome (failing or not) or its compared values changed within the
    // covered passes.
    std::vector<bool> moved;
    // The latest pass is the first recorded one: it has nothing before it, so nothing in it
    // is new.
    bool baseline_only = false;

    // The latest pass's news, each run in one place: newly failing and changed runs grouped
    // (those a known issue names apart), fixed runs, unstable runs, runs failing as before
    // folded by whether they passed in the recorded history.
    std::vector<run_group> newly_failing;
    std::vector<run_group> changed;  // still failing, or still passing, with other values
    std::vector<std::size_t> fixed;
    std::vector<known_group> known;
    std::vector<std::size_t> unstable_now;  // the unstable runs of the latest pass
    // Where the latest pass ran its changed runs again (rerun_changed): those whose reruns
    // gave other results than their first run, flaky on tonight's build, apart from the news;
    // and those whose reruns all gave their own, which confirm their change.
    bool reruns = false;
    std::vector<std::size_t> flaky_now;
    std::vector<bool> confirmed;  // by run
    // Per run: the covered passes in which it was flaky on the pass's build, of the
    // `rerun_passes` covered passes that ran their changed runs again.
    std::vector<int> flaky_builds;
    std::size_t rerun_passes = 0;
    // How the latest pass's judging settings differ from the pass's before it
    // ("show_memleaks 0 -> 1"); every pass is judged by the latest's, so they are no change
    // of a run.
    std::vector<std::string> judging_changed;
    std::vector<folded_cause> failing_since;
    std::vector<folded_cause> never_passed;
    std::vector<std::size_t> missing;  // runs of the pass before that the latest lacks
    pass_sorting sorting;
    // Per run, for the runs failing in the latest pass: since when each fails, and the line
    // that tells its failure (for tonight's news, the line its group is told by).
    std::vector<std::optional<failing_age>> age;
    std::vector<std::optional<failure_line>> failure;
    // Failing in every covered pass, with nothing compared changed: the grid's folded rows.
    std::vector<folded_cause> always_failing;
    bool listing_known = false;  // the latest pass's listing is kept: suspects can be named
    listing_map listing;         // its machines' components, when kept

    // Failing in the latest pass after passing in the recorded history, by range.
    std::vector<regression_range> regressions;

    std::vector<change_row> change_rows;

    // The runs that got slower or larger in the latest pass, and faster or smaller; the
    // largest change first; and those whose change began in an earlier pass, by that pass.
    // `measured` when any covered pass has the runner's figures.
    std::vector<figure_change> slower, faster;
    std::vector<figure_fold> still_slower, still_faster;
    bool measured = false;

    bisect_hints bisect;  // what a group's bisect command is made of
};

struct known_issue;
using known_issues = std::vector<known_issue>;

// What tells the history's facts apart besides the figures: when a run is unstable, and the
// known issues.
struct fact_rules {
    figure_rules figures;
    int unstable_at = report_settings{}.unstable_changes;
    int unstable_passes = report_settings{}.unstable_passes;
    const known_issues* known = nullptr;
    bisect_hints bisect;
};

// Everything the forms say, read from the database within the caller's transaction.
expected<history_facts> work_out(database& db, const history_view& view, const fact_rules& rules);

// The outcome the run had before the pass, however many passes it was missing; none when
// it had none.
const outcome_info* previous_outcome(const history_view& view, std::size_t run, std::size_t pass);
// The pass of that outcome.
std::optional<std::size_t> previous_pass(const history_view& view, std::size_t run,
                                         std::size_t pass);

// The run's latest outcome, from the last covered pass back; none when it has none.
const outcome_info* latest_outcome(const history_view& view, std::size_t run);

// The runs of groups, or of folded causes, together.
std::size_t runs_in(const std::vector<run_group>& groups);
std::size_t runs_in(const std::vector<folded_cause>& causes);

}  // namespace history
