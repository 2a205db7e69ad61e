/*
 * Turns a view of recorded passes into the facts a report states: totals, groups of newly failing
 * and changed runs, changed figures and a change table. work_out drives it: it counts over the
 * view alone, sorts the runs of the latest pass by how they differ from their last earlier
 * outcome, then reads texts, listing, regressions and compared values from the database. The steps
 * share one history_facts, and later ones rely on the totals and change counts of the first. Runs
 * are handled as indexes into the view's run names. A failed read ends the work with its reason.
 */
#include "history_facts.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "result_schema.hpp"
#include "run_figures.hpp"
#include "strings.hpp"

namespace history {

namespace {

// The longest line of a captured text that a group names.
constexpr std::size_t k_longest_line = 200;

// The covered passes in figures, each run's changes, and what moved: from the view alone.
void count_passes(const history_view& v, history_facts& f) {
    // With a baseline, pass 0 serves only as something to compare with: four passes then give
    // three totals, and totals[0] belongs to pass 1. When no covered pass is left, totals stays
    // empty, which later steps test for.
    f.first = v.baseline ? 1 : 0;
    const std::size_t passes = v.pass_count();
    f.totals.resize(passes > f.first ? passes - f.first : 0);
    f.changes.assign(v.run_names.size(), 0);
    f.moved.assign(v.run_names.size(), false);
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        // The last outcome the run had: a pass that missed it changes nothing.
        const outcome_info* before = nullptr;
        for (std::size_t pass = 0; pass < passes; ++pass) {
            const outcome_info* now = v.cell(run, pass);
            if (now == nullptr) {
                continue;
            }
            // The baseline pass skips this block but still becomes `before` below, so the first
            // covered pass is classified against it.
            if (pass >= f.first) {
                pass_totals& t = f.totals[pass - f.first];
                if (const cell_figures* used = v.figures_of(run, pass)) {
                    ++t.measured;
                    t.cpu_ms += used->cpu_ms;
                    t.wall_ms += used->wall_ms;
                }
                const run_change change =
                    classify(before != nullptr ? &before->judged : nullptr, &now->judged);
                const bool values_changed =
                    before != nullptr && !same_values(before->judged, now->judged);
                ++t.runs;
                t.failing += now->judged.failing ? 1 : 0;
                t.newly_failing += change == run_change::newly_failing ? 1 : 0;
                t.fixed += change == run_change::fixed ? 1 : 0;
                t.changed += change == run_change::changed ? 1 : 0;
                // At the first covered pass `before` can only come from the baseline. Such a
                // change enters that pass's totals, but neither the run's own count of changes nor
                // `moved`.
                if (values_changed && pass > f.first) {
                    ++f.changes[run];
                }
                if (before != nullptr && change != run_change::same && pass > f.first) {
                    f.moved[run] = true;
                }
            }
            before = now;
        }
        if (f.changes[run] >= k_unstable_changes) {
            f.unstable.push_back(run);
        }
    }
}

// True when the run fails in every covered pass it was in, its compared values the same.
bool failing_the_same_way(const history_view& v, const history_facts& f, std::size_t run) {
    // Reads what count_passes stored, so that must have run. No change of values is not enough by
    // itself: the loop below also turns away a run that passed in a covered pass, and skips the
    // passes it missed.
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

// Gathers runs by the findings of their latest outcome. Each run handed in must have an outcome in
// some pass, because the result of latest_outcome is dereferenced without a test.
std::vector<folded_cause> folded(const history_view& v, const std::vector<std::size_t>& runs) {
    std::map<std::string, std::vector<std::size_t>> by_findings;
    for (const std::size_t run : runs) {
        by_findings[latest_outcome(v, run)->findings].push_back(run);
    }
    std::vector<folded_cause> causes;
    for (auto& [findings, of] : by_findings) {
        causes.push_back({findings, std::move(of)});
    }
    // The largest first.
    std::stable_sort(
        causes.begin(), causes.end(),
        [](const folded_cause& a, const folded_cause& b) { return a.runs.size() > b.runs.size(); });
    return causes;
}

// What the listing says the groups' machines share far more often than the pass's.
void name_suspects(const history_view& v, const listing_map& listing,
                   std::vector<run_group>& groups) {
    // Needs at least one pass, or the subtraction would wrap around; work_out returns early when
    // there is none.
    const std::size_t latest = v.pass_count() - 1;
    std::unordered_set<std::string> pass_machines;
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        const outcome_info* o = v.cell(run, latest);
        // Machines without an entry in the listing are left out here and in the groups below, so
        // that both shares are taken over machines whose components are known. It also keeps the
        // at() calls from throwing.
        if (o != nullptr && listing.count(o->machine) != 0) {
            pass_machines.insert(o->machine);
        }
    }
    std::unordered_map<std::string, std::size_t> in_pass;
    for (const std::string& machine : pass_machines) {
        for (const std::string& component : listing.at(machine)) {
            ++in_pass[component];
        }
    }
    for (run_group& g : groups) {
        std::unordered_set<std::string> machines;
        for (const std::size_t run : g.runs) {
            // The groups hold runs of the latest pass only, so the cell is there.
            const std::string& machine = v.cell(run, latest)->machine;
            if (pass_machines.count(machine) != 0) {
                machines.insert(machine);
            }
        }
        std::unordered_map<std::string, std::size_t> with;
        // Counts machines, not runs: ten failing runs on one machine add a component once.
        for (const std::string& machine : machines) {
            for (const std::string& component : listing.at(machine)) {
                ++with[component];
            }
        }
        const std::size_t group = machines.size();
        const std::size_t pass = pass_machines.size();
        if (pass <= group) {
            continue;  // no other machine to set the group against
        }
        for (const auto& [component, count] : with) {
            // count / group >= 4 * (in the others) / (the others), in whole numbers.
            const std::size_t in_others = in_pass[component] - count;
            // A suspect is on at least two of the group's machines, on at least half of them, and
            // four times as common there as elsewhere. With 3 of 4 machines in the group and 2 of
            // the 16 others, 3 * 16 = 48 reaches 4 * 2 * 4 = 32, so it is named; with 4 of the
            // others the bound is 64 and it is not.
            if (count >= 2 && 2 * count >= group &&
                count * (pass - group) >= 4 * in_others * group) {
                g.suspects.push_back({component, count, group, in_pass[component], pass});
            }
        }
        // How closely the component's machines match the group's: 1 when they are the same set. On
        // 3 of 4 machines in the group and 5 in the pass it is 6 / 9, about 0.67.
        auto score = [](const suspect& s) {
            return 2.0 * static_cast<double>(s.with) / static_cast<double>(s.group + s.in_pass);
        };
        std::sort(g.suspects.begin(), g.suspects.end(), [&](const suspect& a, const suspect& b) {
            if (score(a) != score(b)) {
                return score(a) > score(b);
            }
            // The name settles the last ties. The candidates come out of an unordered map, so
            // without it their order, and which of them survive the cut below, could vary.
            return a.with != b.with ? a.with > b.with : a.component < b.component;
        });
        if (g.suspects.size() > k_most_suspects) {
            g.suspects.resize(k_most_suspects);
        }
    }
}

// The runs grouped by their findings and their first new line, the largest group first.
std::vector<run_group> grouped(const history_view& v, const std::vector<std::size_t>& runs,
                               const std::unordered_map<std::int64_t, captured_texts>& texts) {
    const std::size_t latest = v.pass_count() - 1;
    // By findings, stream and the line with the machine's name masked.
    using group_key = std::tuple<std::string, std::string, std::string>;
    std::map<group_key, std::vector<std::size_t>> groups;
    std::map<group_key, std::string> first_line;
    static const captured_texts k_none;
    auto texts_of = [&](const outcome_info* o) -> const captured_texts& {
        if (o == nullptr) {
            return k_none;
        }
        const auto found = texts.find(o->id);
        // An outcome with no texts read counts as having captured nothing, and so yields no new
        // line.
        return found != texts.end() ? found->second : k_none;
    };
    for (const std::size_t run : runs) {
        const outcome_info* now = v.cell(run, latest);
        const outcome_info* was = previous_outcome(v, run, latest);
        // A run seen for the first time has no line that is new against what it was.
        std::string stream;
        std::optional<std::string> line;
        if (was != nullptr) {
            const captured_texts& after = texts_of(now);
            const captured_texts& before = texts_of(was);
            // Standard output is looked at only when standard error has no new line.
            if ((line = first_new_line(before.err, after.err))) {
                stream = "standard error";
            } else if ((line = first_new_line(before.out, after.out))) {
                stream = "standard output";
            }
        }
        // Masking lets runs on different machines meet: "m1: disk full" from m1 and "m2: disk
        // full" from m2 get the same key. Runs with no new line share an empty stream and line,
        // and so are grouped by findings alone.
        const group_key key{now->findings, stream, machine_masked(line.value_or(""), now->machine)};
        std::vector<std::size_t>& of = groups[key];
        if (of.empty()) {
            first_line[key] = line.value_or("");
        }
        of.push_back(run);
    }
    // Runs alone with their line, by findings: many of them are one group.
    using group_at = std::map<group_key, std::vector<std::size_t>>::iterator;
    std::map<std::string, std::vector<group_at>> alone;
    for (auto at = groups.begin(); at != groups.end(); ++at) {
        // An empty stream means there was no new line; those runs are already together by findings
        // and need no merging.
        if (at->second.size() == 1 && !std::get<1>(at->first).empty()) {
            alone[std::get<0>(at->first)].push_back(at);
        }
    }
    std::vector<run_group> out;
    for (const auto& [findings, of] : alone) {
        // Up to this many single runs keep a group each, with their line; beyond it they become
        // one group without a line.
        if (of.size() <= k_most_groups_of_one) {
            continue;
        }
        run_group g{findings, "", "", {}, {}, true};
        for (const group_at at : of) {
            g.runs.push_back(at->second.front());
            // Erasing from a std::map leaves the iterators to its other elements valid, so those
            // still held in `alone` can be used.
            groups.erase(at);
        }
        // The runs were collected in the order of their stream and line; this puts them back in
        // the view's order.
        std::sort(g.runs.begin(), g.runs.end());
        out.push_back(std::move(g));
    }
    for (auto& [key, of] : groups) {
        // One run's line as it is; the line of many with the machine each names masked.
        const std::string& line = of.size() == 1 ? first_line[key] : std::get<2>(key);
        out.push_back({std::get<0>(key), std::get<1>(key), line, std::move(of), {}, false});
    }
    // The largest first, those whose runs each have a line of their own after the others.
    std::stable_sort(out.begin(), out.end(), [](const run_group& a, const run_group& b) {
        if (a.own_lines != b.own_lines) {
            return b.own_lines;
        }
        return a.runs.size() > b.runs.size();
    });
    return out;
}

// The runs whose figures in the latest pass changed, each series set against the passes in
// which the run came out as it did in the latest.
void find_figure_changes(const history_view& v, const figure_rules& rules, history_facts& f) {
    for (const pass_totals& t : f.totals) {
        f.measured = f.measured || t.measured > 0;
    }
    if (!f.measured || f.totals.empty()) {
        return;
    }
    const std::size_t latest = v.pass_count() - 1;
    std::vector<double> times, memory;
    std::vector<std::size_t> passes;
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        const outcome_info* now = v.cell(run, latest);
        // Without figures in the latest pass there is nothing to judge the earlier ones by.
        if (now == nullptr || v.figures_of(run, latest) == nullptr) {
            continue;
        }
        times.clear();
        memory.clear();
        passes.clear();
        for (std::size_t pass = f.first; pass <= latest; ++pass) {
            const outcome_info* o = v.cell(run, pass);
            const cell_figures* used = v.figures_of(run, pass);
            // Passes with the other result are left out, so that a run which turned from passing
            // to failing does not show that turn as a change of its figures. The three vectors
            // grow together: entry i of either series belongs to passes[i].
            if (o != nullptr && used != nullptr && o->judged.failing == now->judged.failing) {
                times.push_back(seconds_of(used->cpu_ms));
                memory.push_back(mib_of(used->peak_kib));
                passes.push_back(pass);
            }
        }
        for (const auto& [series, rule, what] :
             {std::tuple{&times, &rules.time, figure_change::measure::processor_time},
              std::tuple{&memory, &rules.memory, figure_change::measure::peak_memory}}) {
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
            // Rises and falls weigh the same: 2 to 6 and 6 to 2 both give 3. With a low of zero
            // there is no ratio, and the higher level itself stands in.
            return low > 0 ? high / low : high;
        };
        return ratio(a) > ratio(b);
    };
    std::stable_sort(f.slower.begin(), f.slower.end(), by_size);
    std::stable_sort(f.faster.begin(), f.faster.end(), by_size);
}

// The standard error's values as the change table shows them: their first lines that
// differ.
void shorten_texts(std::vector<property_difference>& differences) {
    for (property_difference& d : differences) {
        if (std::string_view(d.property) == result_schema::k_stderr) {
            // The old line is the first of the old text that the new one lacks, hence the swapped
            // arguments. Both lines are found before either value is overwritten.
            const std::optional<std::string> old_line = first_new_line(d.new_value, d.old_value);
            const std::optional<std::string> new_line = first_new_line(d.old_value, d.new_value);
            // An absent value stays absent; one that is present but has no line of its own becomes
            // an empty text.
            d.old_value =
                d.old_value ? std::optional<std::string>(old_line.value_or("")) : d.old_value;
            d.new_value =
                d.new_value ? std::optional<std::string>(new_line.value_or("")) : d.new_value;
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
        // Looks at the pass directly before, not at the last outcome as work_out does: a run that
        // skipped that pass is listed as added even if an older pass had it.
        const outcome_info* before = v.cell(run, passes - 2);
        const outcome_info* now = v.cell(run, passes - 1);
        change_row row;
        row.run = run;
        row.before = before;
        row.now = now;
        if (before != nullptr && now == nullptr) {
            row.what = change_row::kind::missing;
        } else if (before == nullptr && now != nullptr) {
            row.what = change_row::kind::added;
        } else if (before == nullptr || same_values(before->judged, now->judged)) {
            // If `before` is null here, so is `now`: the run was in neither pass.
            continue;
        } else {
            // A changed run needs both its outcomes read; an added or missing one has only the one
            // pushed below.
            outcomes.push_back(before->id);
        }
        outcomes.push_back((now != nullptr ? now : before)->id);
        f.change_rows.push_back(std::move(row));
    }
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
        if (const auto found = parts->find(shown->id); found != parts->end()) {
            row.parts = found->second;
        }
        if (row.what == change_row::kind::changed) {
            // at() throws for an id that was not read; both were asked for when the row was made.
            row.differences =
                compare_records(compared->at(row.before->id), compared->at(row.now->id));
            shorten_texts(row.differences);
        }
    }
    return {};
}

}  // namespace

std::string machine_masked(std::string_view line, std::string_view machine) {
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    std::size_t from = 0;
    // An empty name would match at every position, so the line is then returned as it is.
    for (std::size_t at = machine.empty() ? std::string_view::npos : line.find(machine);
         at != std::string_view::npos; at = line.find(machine, at + 1)) {
        const std::size_t end = at + machine.size();
        // Only whole words are masked: for "lab1", the text "lab12" stays. A match that begins
        // inside one already masked is passed over too, as the second "a-a" in "a-a-a".
        if (at < from || (at > 0 && word(line[at - 1])) || (end < line.size() && word(line[end]))) {
            continue;
        }
        out.append(line.substr(from, at - from)).append(k_machine_mask);
        from = end;
    }
    return out.append(line.substr(from));
}

// Looks back from the pass before `pass`, over any the run missed and as far as the baseline; null
// when it had no earlier outcome.
const outcome_info* previous_outcome(const history_view& v, std::size_t run, std::size_t pass) {
    while (pass > 0) {
        --pass;
        if (const outcome_info* o = v.cell(run, pass)) {
            return o;
        }
    }
    return nullptr;
}

const outcome_info* latest_outcome(const history_view& view, std::size_t run) {
    // Counts one above the index, so that the unsigned counter stops at zero instead of wrapping.
    for (std::size_t pass = view.pass_count(); pass > 0; --pass) {
        if (const outcome_info* o = view.cell(run, pass - 1)) {
            return o;
        }
    }
    return nullptr;
}

std::optional<std::string> first_new_line(const std::optional<std::string>& before,
                                          const std::optional<std::string>& now) {
    if (!now) {
        return std::nullopt;
    }
    // Every line the run had before, wherever it stood: a line that moved is not new.
    std::unordered_set<std::string_view> had;
    const std::string_view old_text = before ? std::string_view(*before) : std::string_view();
    for (std::size_t at = 0; at < old_text.size();) {
        // The last line may lack its newline; find then gives npos, which the minimum turns into
        // the end of the text.
        const std::size_t end = std::min(old_text.find('\n', at), old_text.size());
        had.insert(old_text.substr(at, end - at));
        at = end + 1;
    }
    const std::string_view text = *now;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        // From "a\nb" to "b\nc" this gives "c". With no earlier text the very first line is new.
        if (had.count(line) == 0) {
            // Shortened only after the whole lines were compared, so lines that differ far along
            // still count as different.
            return std::string(line.substr(0, utf8_prefix_length(line, k_longest_line)));
        }
        at = end + 1;
    }
    return std::nullopt;
}

expected<history_facts> work_out(database& db, const history_view& v, const figure_rules& rules) {
    history_facts f;
    // Must come first: the steps below read the first covered pass, the totals and the change
    // counts it sets.
    count_passes(v, f);
    find_figure_changes(v, rules, f);
    const std::size_t passes = v.pass_count();
    // Also guards the subtraction below and those in the helpers, which take a latest pass for
    // granted.
    if (passes == 0 || f.totals.empty()) {
        return f;
    }
    const std::size_t latest = passes - 1;

    // The latest pass against what each run was when last seen.
    std::vector<std::size_t> newly, changed, always;
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        const outcome_info* now = v.cell(run, latest);
        if (now == nullptr) {
            continue;
        }
        const outcome_info* before = previous_outcome(v, run, latest);
        switch (classify(before != nullptr ? &before->judged : nullptr, &now->judged)) {
            case run_change::newly_failing:
                newly.push_back(run);
                break;
            case run_change::fixed:
                f.fixed.push_back(run);
                break;
            case run_change::changed:
                changed.push_back(run);
                break;
            case run_change::same:
                // A run that fails as it last did, but changed or passed earlier in the covered
                // passes, goes into none of these lists.
                if (now->judged.failing && failing_the_same_way(v, f, run)) {
                    always.push_back(run);
                }
                break;
            case run_change::added:
            case run_change::missing:
                break;
        }
    }
    std::vector<std::int64_t> wanted;
    for (const std::vector<std::size_t>* runs : {&newly, &changed}) {
        for (const std::size_t run : *runs) {
            // Texts are fetched just for the runs to be grouped, each with the earlier outcome
            // that grouped() will compare it to.
            wanted.push_back(v.cell(run, latest)->id);
            if (const outcome_info* before = previous_outcome(v, run, latest)) {
                wanted.push_back(before->id);
            }
        }
    }
    expected<std::unordered_map<std::int64_t, captured_texts>> texts = read_texts(db, wanted);
    if (!texts) {
        return texts.failed();
    }
    f.newly_failing = grouped(v, newly, *texts);
    f.changed = grouped(v, changed, *texts);
    f.always_failing = folded(v, always);
    if (v.passes[latest].listing) {
        expected<std::optional<listing_map>> listing = read_listing(db, v.passes[latest].id);
        if (!listing) {
            return listing.failed();
        }
        if (*listing) {
            // Set only once a listing was really read, so a group without suspects can be told
            // from a pass without a listing.
            f.listing_known = true;
            name_suspects(v, **listing, f.newly_failing);
            name_suspects(v, **listing, f.changed);
        }
    }

    expected<std::vector<regression>> regressions = read_regressions(db, v);
    if (!regressions) {
        return regressions.failed();
    }
    std::vector<std::size_t> never;
    for (regression& r : *regressions) {
        // Runs with no known passing result are folded by findings instead of being listed one by
        // one.
        if (r.last_passed) {
            f.regressions.push_back(std::move(r));
        } else {
            never.push_back(r.run);
        }
    }
    f.never_passed = folded(v, never);
    if (status listed = list_changes(db, v, f); !listed) {
        return listed.failed();
    }
    return f;
}

}  // namespace history
