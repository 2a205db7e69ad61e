/*
 * Turns a history view into the facts told of its latest pass: what newly fails, changed, was
 * fixed or is missing, what fails as before, and whose figures moved. `work_out` drives it all and
 * fills one `history_facts` step by step, each step reading what earlier ones left there, so their
 * order matters. It counts changes over the covered passes, sorts the latest pass's runs into
 * places, reads their texts, groups and folds them by cause, and tallies the result. A failed
 * database read ends the work and drops the facts gathered so far.
 */
#include "history/history_facts.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "common/strings.hpp"
#include "history/history_groups.hpp"
#include "history/known_issues.hpp"
#include "history/pass_settings.hpp"
#include "history/run_stability.hpp"
#include "results/comparison.hpp"
#include "results/failure_lines.hpp"
#include "results/fingerprint.hpp"
#include "results/reruns.hpp"
#include "results/result_schema.hpp"
#include "results/run_figures.hpp"

namespace history {

namespace {

// The covered passes in figures, and in which of them each run's outcome or compared values
// changed: from the view alone. The first recorded pass has nothing before it, so nothing
// in it changed.
void count_passes(const history_view& v, int unstable_at, int unstable_passes, history_facts& f) {
    // With a baseline, pass 0 serves only as something to compare with: it gets no totals, and the
    // totals of pass p stand at p - `first`.
    f.first = v.baseline ? 1 : 0;
    f.unstable_at = unstable_at;
    const std::size_t passes = v.pass_count();
    // The sizes are unsigned, so a view with fewer passes than `first` must not be subtracted
    // from.
    f.totals.resize(passes > f.first ? passes - f.first : 0);
    f.unstable_window = std::min(f.totals.size(), static_cast<std::size_t>(unstable_passes));
    // With 10 passes, a baseline and `unstable_passes` 5, there are 9 totals, the window is 5 and
    // starts at pass 5, so changes in passes 5 to 9 are recent.
    const std::size_t window_start = passes - f.unstable_window;
    f.changes.assign(v.run_names.size(), 0);
    f.recent_changes.assign(v.run_names.size(), 0);
    f.moved.assign(v.run_names.size(), false);
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        // The last outcome the run had: a pass that missed it changes nothing.
        const outcome_info* before = nullptr;
        // Starts at 0 rather than at `first`, so that the baseline's outcome is the `before` of
        // the first covered pass.
        for (std::size_t pass = 0; pass < passes; ++pass) {
            const outcome_info* now = v.cell(run, pass);
            if (now == nullptr) {
                continue;
            }
            if (pass >= f.first) {
                pass_totals& t = f.totals[pass - f.first];
                if (const cell_figures* used = v.figures_of(run, pass)) {
                    ++t.measured;
                    t.cpu_ms += used->cpu_ms;
                    t.wall_ms += used->wall_ms;
                }
                ++t.runs;
                t.failing += now->judged.failing ? 1 : 0;
                // A run seen for the first time after the first recorded pass is newly
                // failing when it fails.
                const bool first_recorded = pass == 0;
                const run_change change =
                    first_recorded
                        ? run_change::same
                        : classify(before != nullptr ? &before->judged : nullptr, &now->judged);
                t.newly_failing += change == run_change::newly_failing ? 1 : 0;
                t.fixed += change == run_change::fixed ? 1 : 0;
                t.changed += change == run_change::changed ? 1 : 0;
                // A run's first appearance can count as newly failing in the pass's totals, but it
                // is no change of the run itself and does not bring it nearer to unstable.
                if (before != nullptr && change != run_change::same) {
                    ++f.changes[run];
                    f.recent_changes[run] += pass >= window_start ? 1 : 0;
                }
            }
            before = now;
        }
        f.moved[run] = f.changes[run] > 0;
        if (f.recent_changes[run] >= unstable_at) {
            f.unstable.push_back(run);
        }
    }
}

// True when the run fails in every covered pass it was in, its compared values the same.
bool failing_the_same_way(const history_view& v, const history_facts& f, std::size_t run) {
    // `changes` leaves out passes that missed the run, so a gap between two equal failures still
    // counts as the same way.
    if (f.changes[run] != 0) {
        return false;
    }
    for (std::size_t pass = f.first; pass < v.pass_count(); ++pass) {
        const outcome_info* o = v.cell(run, pass);
        if (o != nullptr && !o->judged.failing) {
            return false;
        }
    }
    return true;
}

// The runs by their findings and the shape of the line that tells their failure, the
// largest fold first; each with the oldest of its runs' failing streaks.
std::vector<folded_cause> folded(const history_view& v, const history_facts& f,
                                 const std::vector<std::size_t>& runs) {
    // The map's order of findings, stream and shape settles which fold comes first among those of
    // equal size, since the sort below is stable.
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::size_t>> by_cause;
    for (const std::size_t run : runs) {
        const std::optional<failure_line>& line = f.failure[run];
        // `latest_outcome` is dereferenced unchecked: the runs given must have an outcome, as
        // those that `sort_runs` collects do.
        by_cause[{latest_outcome(v, run)->findings, line ? line->stream : "",
                  line ? line->shape : ""}]
            .push_back(run);
    }
    std::vector<folded_cause> causes;
    for (auto& [cause, of] : by_cause) {
        folded_cause c{std::get<0>(cause), std::move(of), std::get<1>(cause),
                       std::get<2>(cause), std::nullopt,  true};
        for (const std::size_t run : c.runs) {
            const std::optional<failing_age>& age = f.age[run];
            if (!age) {
                continue;
            }
            // Comparing with the oldest so far is enough. Streaks that began in passes 6 and then
            // 4 differ at the second run, which clears `one_since` and then becomes the oldest.
            // Runs without an age leave both as they are.
            if (c.oldest && c.oldest->since.id != age->since.id) {
                c.one_since = false;
            }
            if (!c.oldest || age->since.id < c.oldest->since.id) {
                c.oldest = age;
            }
        }
        causes.push_back(std::move(c));
    }
    std::stable_sort(
        causes.begin(), causes.end(),
        [](const folded_cause& a, const folded_cause& b) { return a.runs.size() > b.runs.size(); });
    return causes;
}

// The runs whose figures in the latest pass changed, each series set against the passes in
// which the run came out as it did in the latest.
void find_figure_changes(const history_view& v, const figure_rules& rules, history_facts& f) {
    for (const pass_totals& t : f.totals) {
        f.measured = f.measured || t.measured > 0;
    }
    // Leaves every list of figures empty when no covered pass measured anything.
    if (!f.measured || f.totals.empty()) {
        return;
    }
    const std::size_t latest = v.pass_count() - 1;
    std::vector<double> times, memory;
    std::vector<std::size_t> passes;
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        const outcome_info* now = v.cell(run, latest);
        // Only runs measured in the latest pass go on, so the last value of each series is the
        // latest pass's.
        if (now == nullptr || v.figures_of(run, latest) == nullptr) {
            continue;
        }
        times.clear();
        memory.clear();
        passes.clear();
        for (std::size_t pass = f.first; pass <= latest; ++pass) {
            const outcome_info* o = v.cell(run, pass);
            const cell_figures* used = v.figures_of(run, pass);
            // A run that passes now is set against its passing passes alone, and a failing one
            // against its failing ones. The three vectors grow together, so one index means the
            // same pass in each.
            if (o != nullptr && used != nullptr && o->judged.failing == now->judged.failing) {
                times.push_back(seconds_of(used->cpu_ms));
                memory.push_back(mib_of(used->peak_kib));
                passes.push_back(pass);
            }
        }
        for (const auto& [series, rule, what] :
             {std::tuple{&times, &rules.time, figure_change::measure::processor_time},
              std::tuple{&memory, &rules.memory, figure_change::measure::peak_memory}}) {
            // `from` is an index into the series, not a pass. With values from passes 1, 2, 3, 4,
            // 6 and 8, a change at index 5 began in pass 8. Fewer than six values give no change.
            if (const std::optional<series_change> change = change_in(*series, *rule)) {
                (change->rise() ? f.slower : f.faster)
                    .push_back({run, what, *change, passes[change->from], change->from});
            }
        }
    }
    // The largest change first, by how many times the earlier level it is.
    const auto by_size = [](const figure_change& a, const figure_change& b) {
        const auto ratio = [](const figure_change& c) {
            const double low = std::min(c.change.before, c.change.now);
            const double high = std::max(c.change.before, c.change.now);
            // A rise from 2 to 6 and a fall from 6 to 2 both rank as 3. With a level of zero there
            // is no ratio, so the higher level itself ranks the change.
            return low > 0 ? high / low : high;
        };
        return ratio(a) > ratio(b);
    };
    // Among equal ratios the order of finding stays: by run, and a run's time before its memory.
    std::stable_sort(f.slower.begin(), f.slower.end(), by_size);
    std::stable_sort(f.faster.begin(), f.faster.end(), by_size);
    // Those whose change began before the latest pass are no news: folded by where it began,
    // the latest first.
    for (auto [news, folds] :
         {std::pair{&f.slower, &f.still_slower}, {&f.faster, &f.still_faster}}) {
        // Keyed by the pass where the change began, in descending order, so the folds come out
        // latest first without another sort.
        std::map<std::size_t, std::vector<figure_change>, std::greater<>> by_since;
        std::vector<figure_change> tonight;
        // `by_since` is indexed only for changes that are not tonight's, so no empty fold arises
        // for the latest pass. Each fold keeps the order by size set above.
        for (figure_change& c : *news) {
            (c.since == latest ? tonight : by_since[c.since]).push_back(std::move(c));
        }
        *news = std::move(tonight);
        for (auto& [since, changes] : by_since) {
            folds->push_back({since, std::move(changes)});
        }
    }
}

// The standard error's values as the change table shows them: their first lines that
// differ.
void shorten_texts(std::vector<property_difference>& differences) {
    for (property_difference& d : differences) {
        if (std::string_view(d.property) == result_schema::k_stderr) {
            // Both lines are worked out before either value is overwritten, as each call needs the
            // two full texts.
            const std::optional<std::string> old_line = first_new_line(d.new_value, d.old_value);
            const std::optional<std::string> new_line = first_new_line(d.old_value, d.new_value);
            // A value that was absent stays absent, while one that is there but has no such line
            // is shown as an empty text, so the two remain distinct.
            d.old_value = d.old_value
                              ? std::optional<std::string>(shown_line(old_line.value_or("")))
                              : d.old_value;
            d.new_value = d.new_value
                              ? std::optional<std::string>(shown_line(new_line.value_or("")))
                              : d.new_value;
        }
    }
}

// The change table between the last two passes.
status list_changes(database& db, const history_view& v, history_facts& f) {
    const std::size_t passes = v.pass_count();
    if (passes < 2) {
        return {};
    }
    std::vector<std::int64_t> outcomes;
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        const outcome_info* before = v.cell(run, passes - 2);
        const outcome_info* now = v.cell(run, passes - 1);
        change_row row;
        row.run = run;
        row.before = before;
        row.now = now;
        if (before != nullptr && now == nullptr) {
            row.what = change_row::kind::missing;
        } else if (before == nullptr && now != nullptr) {
            // The order of these tests guards the dereferences. Once missing and added runs are
            // dealt with, a null `before` means that neither pass has the run, and `same_values`
            // is reached only with both outcomes.
            row.what = change_row::kind::added;
        } else if (before == nullptr || same_values(before->judged, now->judged)) {
            continue;
        } else {
            outcomes.push_back(before->id);
        }
        // A changed row asks for two outcomes, its earlier one having been added above; an added
        // or missing row asks for the one it has.
        outcomes.push_back((now != nullptr ? now : before)->id);
        f.change_rows.push_back(std::move(row));
    }
    // The ids are gathered first, so that the records of all rows are read together, and their
    // parts after them.
    expected<std::unordered_map<std::int64_t, result_record>> compared =
        read_compared(db, outcomes);
    if (!compared) {
        return compared.failed();
    }
    expected<std::unordered_map<std::int64_t, variant_parts>> parts = read_parts(db, outcomes);
    if (!parts) {
        return parts.failed();
    }
    for (change_row& row : f.change_rows) {
        const outcome_info* shown = row.now != nullptr ? row.now : row.before;
        // The parts are those of the outcome now, or of the one before for a missing run; a row
        // whose outcome has none keeps its empty parts.
        if (const auto found = parts->find(shown->id); found != parts->end()) {
            row.parts = found->second;
        }
        if (row.what == change_row::kind::changed) {
            row.differences =
                compare_records(compared->at(row.before->id), compared->at(row.now->id));
            shorten_texts(row.differences);
        }
    }
    return {};
}

}  // namespace

// Looks strictly before `pass` and skips passes that missed the run: for a run in passes 0, 1 and
// 4, the one before 4 is 1. The baseline counts too, and pass 0 has none before it.
std::optional<std::size_t> previous_pass(const history_view& v, std::size_t run, std::size_t pass) {
    while (pass > 0) {
        --pass;
        if (v.cell(run, pass) != nullptr) {
            return pass;
        }
    }
    return std::nullopt;
}

const outcome_info* previous_outcome(const history_view& v, std::size_t run, std::size_t pass) {
    const std::optional<std::size_t> before = previous_pass(v, run, pass);
    return before ? v.cell(run, *before) : nullptr;
}

// Counts down from one past the index, since an unsigned index could not go below zero to end the
// loop.
const outcome_info* latest_outcome(const history_view& view, std::size_t run) {
    for (std::size_t pass = view.pass_count(); pass > 0; --pass) {
        if (const outcome_info* o = view.cell(run, pass - 1)) {
            return o;
        }
    }
    return nullptr;
}

namespace {

// The regressions that began and last passed in the same passes, as ranges: the latest
// beginning first.
std::vector<regression_range> by_range(std::vector<regression>& regressions) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> at;
    std::vector<regression_range> ranges;
    for (regression& r : regressions) {
        // The key is taken before anything is moved out of the regression; 0 stands for a pass
        // that is not known.
        const std::pair<std::int64_t, std::int64_t> key{r.since ? r.since->id : 0,
                                                        r.last_passed ? r.last_passed->id : 0};
        // `ranges.size()` is the index the new range is about to take. For a key seen before, the
        // stored index is returned and nothing is added.
        const auto [found, added] = at.try_emplace(key, ranges.size());
        if (added) {
            // Only the first regression of a range gives up its passes; its `run`, read below, is
            // left untouched.
            ranges.push_back({std::move(r.since), std::move(r.last_passed), {}});
        }
        ranges[found->second].runs.push_back(r.run);
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const regression_range& a, const regression_range& b) {
                         const std::int64_t since_a = a.since ? a.since->id : 0;
                         const std::int64_t since_b = b.since ? b.since->id : 0;
                         return since_a > since_b;
                     });
    return ranges;
}

// The latest pass's runs, each sorted into one place of the news, and what the groups and
// folds of the news need read for them.
struct tonight {
    std::vector<std::size_t> news;  // newly failing and changed, before the known are told
    // Both hold runs that fail as before: `since` those whose streak has a last passing pass,
    // `never` the rest.
    std::vector<std::size_t> since, never;
    std::vector<std::size_t> always;  // failing in every covered pass, nothing changed
};

// Reads `f.changes`, `f.flaky_now` and `f.baseline_only`, which must be filled before the call,
// and adds the fixed, missing, unstable and passing runs to `f`. There must be at least one pass.
tonight sort_runs(const history_view& v, const std::vector<regression>& regressions,
                  const std::vector<bool>& unstable, history_facts& f) {
    const std::size_t latest = v.pass_count() - 1;
    // These pointers lead into `regressions` and are used only within this call.
    std::vector<const regression*> streak(v.run_names.size(), nullptr);
    for (const regression& r : regressions) {
        streak[r.run] = &r;
    }
    std::vector<bool> flaky(v.run_names.size(), false);
    for (const std::size_t run : f.flaky_now) {
        flaky[run] = true;
    }
    tonight t;
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        const outcome_info* now = v.cell(run, latest);
        if (now == nullptr) {
            // Missing means gone since the pass just before: a run that was already absent there
            // is not told again.
            if (latest > 0 && v.cell(run, latest - 1) != nullptr) {
                f.missing.push_back(run);
            }
            continue;
        }
        const outcome_info* before = previous_outcome(v, run, latest);
        // In the only recorded pass nothing has a predecessor. Without this case each failing run
        // would count as newly failing.
        const run_change change =
            f.baseline_only ? run_change::same
                            : classify(before != nullptr ? &before->judged : nullptr, &now->judged);
        // Flaky on tonight's build: its own part of the news, whatever it did.
        if (flaky[run]) {
            continue;
        }
        // Flaky wins over unstable, and both over the kind of change: an unstable run that starts
        // to fail tonight goes here and not into the news.
        if (unstable[run]) {
            f.unstable_now.push_back(run);
            continue;
        }
        switch (change) {
            case run_change::newly_failing:
            case run_change::changed:
                t.news.push_back(run);
                break;
            case run_change::fixed:
                f.fixed.push_back(run);
                break;
            case run_change::same:
            case run_change::added:
            case run_change::missing:
                if (!now->judged.failing) {
                    ++f.sorting.passing;
                } else if (streak[run] != nullptr && streak[run]->last_passed) {
                    t.since.push_back(run);
                } else {
                    t.never.push_back(run);
                }
                // This comes on top of `since` or `never`, so a run can stand in two folds. The
                // tallies therefore count those two and not `always`.
                if (now->judged.failing && failing_the_same_way(v, f, run)) {
                    t.always.push_back(run);
                }
                break;
        }
    }
    return t;
}

}  // namespace

std::string group_key(const run_group& g) {
    // A long shape by its digest: the key is kept with the group's bisection.
    const std::string shape =
        shown_line(g.line) == g.line ? g.line : "digest " + *text_digest(g.line);
    // The separator keeps neighbouring fields apart: findings "ab" with properties "c" would
    // otherwise give the same key as "a" with "bc". Stored bisections are looked up by this text,
    // so any change to its make-up loses the answers kept under the old keys.
    return g.findings + '\x1f' + g.properties + '\x1f' + g.stream + '\x1f' + shape +
           (g.own_lines ? "\x1fown lines" : "");
}

expected<history_facts> work_out(database& db, const history_view& v, const fact_rules& rules) {
    history_facts f;
    f.bisect = rules.bisect;
    // Goes first: the figures, the sorting and the folds all read the totals or changes it fills.
    count_passes(v, rules.unstable_at, rules.unstable_passes, f);
    const std::size_t passes = v.pass_count();
    if (passes >= 2) {
        f.judging_changed = judging_changes(v.passes[passes - 2].judged, v.passes.back().judged);
    }
    // A view with no pass, or with nothing but a baseline, ends here without asking the database.
    if (passes == 0 || f.totals.empty()) {
        return f;
    }
    find_figure_changes(v, rules.figures, f);
    const std::size_t latest = passes - 1;
    // True for a single pass only, and that pass is a covered one, as a lone baseline has returned
    // above.
    f.baseline_only = latest == 0;

    expected<std::vector<regression>> regressions = read_regressions(db, v);
    if (!regressions) {
        return regressions.failed();
    }
    // Must come before `sort_runs`, which takes the flaky runs out first.
    find_flaky(v, f);
    expected<std::vector<bool>> unstable = unstable_tonight(db, v, f);
    if (!unstable) {
        return unstable.failed();
    }
    const tonight t = sort_runs(v, *regressions, *unstable, f);
    // Reads the regressions while they are whole; they are moved from further down.
    expected<std::vector<std::optional<failing_age>>> ages = failing_ages(db, v, *regressions);
    if (!ages) {
        return ages.failed();
    }
    f.age = std::move(*ages);
    // The lines of the runs failing as before; those of tonight's news are its groups'.
    std::vector<bool> news(v.run_names.size(), false);
    for (const std::size_t run : t.news) {
        news[run] = true;
    }
    std::vector<std::size_t> failing;
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        const outcome_info* now = v.cell(run, latest);
        // Failing runs that are unstable or flaky are not in the news, so their lines are looked
        // up here as well.
        if (!news[run] && now != nullptr && now->judged.failing) {
            failing.push_back(run);
        }
    }
    // This also sizes `f.failure` to one entry per run, which the folds below and the news's own
    // lines rely on when they index it by run.
    if (status found = find_failure_lines(db, v, failing, f.failure); !found) {
        return found.failed();
    }
    // Folding reads both `f.age` and `f.failure`, so it has to wait until the two are filled.
    f.always_failing = folded(v, f, t.always);
    f.failing_since = folded(v, f, t.since);
    f.never_passed = folded(v, f, t.never);

    // What tonight's news groups by: the runs' texts, and what changed in them.
    std::vector<std::int64_t> wanted;
    for (const std::size_t run : t.news) {
        wanted.push_back(v.cell(run, latest)->id);
        // A run new to the history has no earlier outcome and asks for its own alone.
        if (const outcome_info* before = previous_outcome(v, run, latest)) {
            wanted.push_back(before->id);
        }
    }
    expected<std::unordered_map<std::int64_t, captured_texts>> texts = read_texts(db, wanted);
    if (!texts) {
        return texts.failed();
    }
    expected<std::unordered_map<std::int64_t, result_record>> compared = read_compared(db, wanted);
    if (!compared) {
        return compared.failed();
    }
    const std::unordered_map<std::size_t, run_line> lines = lines_of(v, t.news, *texts, *compared);
    for (const auto& [run, l] : lines) {
        // A run without a stream has no line that tells its failure, and its entry stays none.
        if (!l.stream.empty()) {
            f.failure[run] = failure_line{l.stream, l.line, l.shape};
        }
    }

    // The runs a known issue names apart from the others, by issue.
    std::vector<std::size_t> newly, changed;
    std::map<std::size_t, std::vector<std::size_t>> known;
    for (const std::size_t run : t.news) {
        const outcome_info* now = v.cell(run, latest);
        if (rules.known != nullptr) {
            if (const std::optional<std::size_t> issue = known_by(
                    *rules.known, lines.at(run).shape, v.run_names[run], now->sourcefile)) {
                // A known run goes under its issue alone: the `continue` keeps it out of both the
                // newly failing and the changed groups.
                known[*issue].push_back(run);
                continue;
            }
        }
        const outcome_info* before = previous_outcome(v, run, latest);
        const run_change change =
            classify(before != nullptr ? &before->judged : nullptr, &now->judged);
        (change == run_change::changed ? changed : newly).push_back(run);
    }
    f.newly_failing = grouped(v, newly, lines);
    f.changed = grouped(v, changed, lines);
    // `known` has entries only when `rules.known` is set, so the pointer is good to dereference
    // here. The issues come in the order of their index.
    for (auto& [issue, runs] : known) {
        f.known.push_back({issue, (*rules.known)[issue].note, grouped(v, runs, lines)});
    }
    find_builds(v, f.newly_failing);
    find_builds(v, f.changed);
    expected<std::map<std::string, bisect_answer>> bisected =
        read_bisections(db, v.passes[latest].id);
    if (!bisected) {
        return bisected.failed();
    }
    for (auto* groups : {&f.newly_failing, &f.changed}) {
        for (run_group& g : *groups) {
            // The answers are those of the latest pass, matched by the group's key; a group
            // without one keeps `bisected` as it was.
            if (const auto found = bisected->find(group_key(g)); found != bisected->end()) {
                g.bisected = found->second;
            }
        }
    }
    if (v.passes[latest].listing) {
        expected<std::optional<listing_map>> listing = read_listing(db, v.passes[latest].id);
        if (!listing) {
            return listing.failed();
        }
        // A pass marked as having a listing may still yield none; then `listing_known` is not set
        // and no suspects are named.
        if (*listing) {
            f.listing_known = true;
            f.listing = std::move(**listing);
            name_suspects(v, f.listing, f.newly_failing);
            name_suspects(v, f.listing, f.changed);
        }
    }

    // The regressions by range, apart from the unstable and flaky runs, told as such.
    std::vector<bool> flaky(v.run_names.size(), false);
    for (const std::size_t run : f.flaky_now) {
        flaky[run] = true;
    }
    std::vector<regression> passed_before;
    for (regression& r : *regressions) {
        // Streaks without a passing pass before them have no range to tell and are left to the
        // `never_passed` folds.
        if (r.last_passed && !(*unstable)[r.run] && !flaky[r.run]) {
            // The last use of `regressions`: what is moved from here must not be read again below.
            passed_before.push_back(std::move(r));
        }
    }
    f.regressions = by_range(passed_before);

    pass_sorting& s = f.sorting;
    // The run must have an outcome in the latest pass, since its cell is dereferenced. The
    // baseline-only case repeats the one in `sort_runs`, so that the tallies agree with the
    // sorting.
    const auto change_of = [&](std::size_t run) {
        const outcome_info* before = previous_outcome(v, run, latest);
        return f.baseline_only ? run_change::same
                               : classify(before != nullptr ? &before->judged : nullptr,
                                          &v.cell(run, latest)->judged);
    };
    for (const std::size_t run : f.unstable_now) {
        s.newly_unstable += change_of(run) == run_change::newly_failing ? 1 : 0;
        s.fixed_unstable += change_of(run) == run_change::fixed ? 1 : 0;
    }
    for (const std::size_t run : f.flaky_now) {
        s.newly_flaky += change_of(run) == run_change::newly_failing ? 1 : 0;
        s.fixed_flaky += change_of(run) == run_change::fixed ? 1 : 0;
    }
    for (const known_group& k : f.known) {
        for (const run_group& g : k.groups) {
            for (const std::size_t run : g.runs) {
                const outcome_info* before = previous_outcome(v, run, latest);
                // No baseline-only case is needed: the news is empty then, and so are the known
                // groups. A known run that only changed counts in `known` but not here.
                s.newly_known += classify(before != nullptr ? &before->judged : nullptr,
                                          &v.cell(run, latest)->judged) == run_change::newly_failing
                                     ? 1
                                     : 0;
            }
        }
    }
    s.newly_failing = runs_in(f.newly_failing);
    s.changed = runs_in(f.changed);
    s.fixed = f.fixed.size();
    for (const known_group& k : f.known) {
        s.known += runs_in(k.groups);
    }
    s.unstable = f.unstable_now.size();
    s.flaky = f.flaky_now.size();
    for (auto* groups : {&f.newly_failing, &f.changed}) {
        for (run_group& g : *groups) {
            g.confirmed =
                f.reruns && std::all_of(g.runs.begin(), g.runs.end(),
                                        [&](std::size_t run) { return f.confirmed[run]; });
        }
    }
    s.failing_since = t.since.size();
    s.never_passed = t.never.size();
    s.missing = f.missing.size();
    // The change table compares the last two passes directly, so it also lists runs that the news
    // tells as flaky, unstable or known.
    if (status listed = list_changes(db, v, f); !listed) {
        return listed.failed();
    }
    return f;
}

// Adds up group sizes, so a run would count once for each group that holds it.
std::size_t runs_in(const std::vector<run_group>& groups) {
    std::size_t runs = 0;
    for (const run_group& g : groups) {
        runs += g.runs.size();
    }
    return runs;
}

std::size_t runs_in(const std::vector<folded_cause>& causes) {
    std::size_t runs = 0;
    for (const folded_cause& c : causes) {
        runs += c.runs.size();
    }
    return runs;
}

}  // namespace history
