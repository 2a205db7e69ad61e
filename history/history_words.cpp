/*
 * Turns the figures and groups worked out from a history into short English phrases. Small
 * functions for counts, passes and runs are the pieces from which the longer lines are joined, so
 * a wording changed there changes in the lines built on it. The caller hands in `name`, which
 * writes labels, builds and quoted lines as its output form needs; counts and fixed words go in
 * without it. Nothing is kept between calls, so they need no order, but run and pass indices in
 * the facts must belong to the view handed in with them.
 */
#include "history/history_words.hpp"

#include <algorithm>
#include <cstdio>

#include "common/strings.hpp"
#include "results/comparison.hpp"
#include "results/failure_lines.hpp"
#include "results/run_figures.hpp"

namespace history {

std::string as_is(std::string_view text) {
    return std::string(text);
}

std::string count_words(std::size_t count) {
    return grouped(count);
}

std::string runs_words(std::size_t count) {
    return count_words(count) + (count == 1 ? " run" : " runs");
}

std::string passes_count_words(std::size_t count) {
    return count_words(count) + (count == 1 ? " pass" : " passes");
}

// Walks from the latest pass back to the first and stops at the first readable outcome, so the
// newest known source is the one shown. A null cell is skipped like an unreadable one, and with
// neither found the result is the absent value.
std::string sourcefile_of(const history_view& v, std::size_t run) {
    // A document that does not parse names none: the one before it does.
    for (std::size_t pass = v.pass_count(); pass > 0; --pass) {
        // `pass` runs one above the index, because an unsigned index counting down would wrap
        // instead of going below zero.
        const outcome_info* o = v.cell(run, pass - 1);
        if (o != nullptr && !o->judged.unreadable) {
            return o->sourcefile;
        }
    }
    return k_absent_value;
}

std::string run_words(const history_view& v, std::size_t run, name_form name) {
    return name(v.run_names[run]) + " (" + name(sourcefile_of(v, run)) + ")";
}

std::string pass_words(const pass_info& p, name_form name) {
    return "'" + name(p.label) + "' (build " + name(p.build) + ")";
}

std::string totals_words(const pass_totals& t) {
    return runs_words(t.runs) + ", " + count_words(t.failing) + " failing, " +
           count_words(t.newly_failing) + " newly failing, " + count_words(t.fixed) + " fixed";
}

// Zero counts are left out, and brackets go only round something: 1, 0, 2 gives " (1 known, 2
// flaky)" and three zeros give an empty string. The leading blank lets callers append the result
// straight after a count.
std::string set_apart_words(std::size_t known, std::size_t unstable, std::size_t flaky) {
    std::string words;
    // The first pair is spelled out because the list takes its element type from it; the braces
    // after it are then read as the same type.
    for (const auto& [count, what] :
         {std::pair{known, "known"}, {unstable, "unstable"}, {flaky, "flaky"}}) {
        if (count > 0) {
            words += (words.empty() ? "" : ", ") + count_words(count) + " " + what;
        }
    }
    return words.empty() ? words : " (" + words + ")";
}

// The fixed runs have no known part here, so a zero is passed for it, which prints nothing.
std::string latest_totals_words(const pass_totals& t, const pass_sorting& s) {
    return runs_words(t.runs) + ", " + count_words(t.failing) + " failing, " +
           count_words(t.newly_failing) + " newly failing" +
           set_apart_words(s.newly_known, s.newly_unstable, s.newly_flaky) + ", " +
           count_words(t.fixed) + " fixed" + set_apart_words(0, s.fixed_unstable, s.fixed_flaky);
}

// Needs at least one pass, since totals and passes are read with `back()`. The flaky term appears
// only when the facts have reruns, the missing runs only with two passes or more, as they are told
// against the pass before the latest, and the slower and faster counts only with measured figures.
std::string news_words(const history_view& v, const history_facts& f, name_form name) {
    const pass_totals& t = f.totals.back();
    const pass_sorting& s = f.sorting;
    std::string words = "news of " + pass_words(v.passes.back(), name) + ": " + runs_words(t.runs) +
                        " = " + count_words(s.newly_failing) + " newly failing + " +
                        count_words(s.fixed) + " fixed + " + count_words(s.changed) +
                        " changed + " + count_words(s.known) + " known + " +
                        count_words(s.unstable) + " unstable + " +
                        (f.reruns ? count_words(s.flaky) + " flaky + " : std::string()) +
                        count_words(s.failing_since) + " failing since an earlier pass + " +
                        count_words(s.never_passed) + " never passed + " + count_words(s.passing) +
                        " passing; " + count_words(t.failing) + " failing";
    if (v.pass_count() >= 2) {
        words += "; " + runs_words(s.missing) + " of '" + name(v.passes[v.pass_count() - 2].label) +
                 "' missing";
    }
    if (f.measured) {
        words += "; " + count_words(f.slower.size()) + " slower or larger, " +
                 count_words(f.faster.size()) + " faster or smaller";
    }
    return words;
}

std::string judging_words(const history_view& v, const history_facts& f, name_form name) {
    if (f.judging_changed.empty()) {
        return "";
    }
    std::string changes;
    for (const std::string& change : f.judging_changed) {
        changes += (changes.empty() ? "" : ", ") + change;
    }
    return "judging changed in '" + name(v.passes.back().label) + "': " + changes;
}

// The passes the changes of the unstable runs are counted in: "8 passes" when they are all
// the covered ones, "the last 10 passes" when they are the latest of more.
std::string window_words(const history_facts& f) {
    // A window of 10 over 12 passes gives "the last 10 passes"; over 8 passes it gives "8 passes",
    // the number there really are.
    return f.unstable_window < f.totals.size() ? "the last " + passes_count_words(f.unstable_window)
                                               : passes_count_words(f.totals.size());
}

std::string flaky_words(const history_view& v, const history_facts& f, name_form name) {
    if (f.flaky_now.empty()) {
        return "";
    }
    return "flaky tonight: " + runs_words(f.flaky_now.size()) +
           (f.flaky_now.size() == 1 ? ", which passed and failed" : ", each passed and failed") +
           " on build " + name(v.passes.back().build);
}

// The bounds check comes first, so a run with no entry in `flaky_builds` reads as never flaky
// instead of being looked up past the end.
std::string flakiness_words(const history_facts& f, std::size_t run) {
    if (run >= f.flaky_builds.size() || f.flaky_builds[run] == 0) {
        return "";
    }
    return " (flaky on " + count_words(f.flaky_builds[run]) + " of the " +
           count_words(f.rerun_passes) + (f.rerun_passes == 1 ? " build" : " builds") +
           " with reruns)";
}

// Unlike `flakiness_words`, this reads `flaky_builds` and the latest cell unchecked, so the run
// must have an entry there and an outcome in the latest pass. The first outcome comes from that
// cell, the later ones from the reruns in the order the view gives them.
std::string flaky_run_words(const history_view& v, const history_facts& f, std::size_t run,
                            name_form name) {
    const std::size_t latest = v.pass_count() - 1;
    const auto outcome_word = [](const outcome_info* o) {
        return o->judged.failing ? std::string("failed") : std::string("passed");
    };
    std::string reruns;
    for (const outcome_info* again : v.reruns_of(run, latest)) {
        reruns += (reruns.empty() ? "" : ", ") + outcome_word(again);
    }
    return run_words(v, run, name) + ": flaky on " + count_words(f.flaky_builds[run]) + " of the " +
           count_words(f.rerun_passes) + (f.rerun_passes == 1 ? " build" : " builds") +
           " with reruns; first " + outcome_word(v.cell(run, latest)) + ", then " + reruns;
}

std::string unstable_words(const history_facts& f) {
    // Zero stands for "no run looked at yet": the first run's count replaces it, and later ones
    // only lower it. Counts of 5, 7 and 6 end at 5, hence "each changed in 5 or more".
    int least = 0;
    for (const std::size_t run : f.unstable_now) {
        least = least == 0 ? f.recent_changes[run] : std::min(least, f.recent_changes[run]);
    }
    const bool one = f.unstable_now.size() == 1;
    return "unstable: " + runs_words(f.unstable_now.size()) + ", " +
           (one ? "changed in " : "each changed in ") + count_words(least) +
           (one ? "" : " or more") + " of " + window_words(f);
}

std::string unstable_run_words(const history_view& v, const history_facts& f, std::size_t run,
                               name_form name) {
    return run_words(v, run, name) + ": changed in " + count_words(f.recent_changes[run]) + " of " +
           window_words(f);
}

// Either end of the range may be unset, and a "?" then takes its place so that the sentence keeps
// its form.
std::string range_words(const regression_range& r, name_form name) {
    return "failing since " + (r.since ? pass_words(*r.since, name) : "?") + ", last passed in " +
           (r.last_passed ? pass_words(*r.last_passed, name) : "?") + ": " +
           runs_words(r.runs.size());
}

// Changed properties head the line when there are some, with any findings after them; otherwise
// the findings stand alone, or "passing" where there are none. When the runs each have a line of
// their own, none is quoted, as no single one would speak for the group.
std::string group_words(const run_group& g, name_form name) {
    std::string words = runs_words(g.runs.size()) + ": ";
    if (!g.properties.empty()) {
        words += g.properties + " changed" + (g.findings.empty() ? "" : "; " + name(g.findings));
    } else {
        words += g.findings.empty() ? std::string("passing") : name(g.findings);
    }
    if (g.own_lines) {
        words += " - each with a new line of its own";
    } else if (!g.stream.empty()) {
        // One run's line as it is; the shape of many, and one of their lines.
        const bool one = g.runs.size() == 1;
        words += " - " + g.stream + ": \"" + name(shown_line(one ? g.example : g.line)) + "\"";
        // The example is added only where it differs from the shared line, so the same text is not
        // quoted twice.
        if (!one && g.example != g.line) {
            words += ", as \"" + name(shown_line(g.example)) + "\"";
        }
    }
    return words;
}

std::string builds_words(const history_view& v, const build_range& b, name_form name) {
    std::string words = "builds: last good " + pass_words(v.passes[b.good_first], name);
    if (b.good_last != b.good_first) {
        words += " to " + pass_words(v.passes[b.good_last], name);
    }
    return words + ", first bad " + pass_words(v.passes[b.bad], name);
}

// Characters outside this fixed plain set, non-ASCII bytes included, lead to quoting. Empty text
// is quoted as well, because an empty unquoted word would vanish from the command line and shift
// the arguments after it.
std::string shell_word(std::string_view text) {
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_@%+=:,./-") == std::string_view::npos;
    if (plain) {
        return std::string(text);
    }
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes the string, adds an escaped
    // quote and opens the string again: it's becomes 'it'\''s'.
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The group must have `builds` set and at least one run, and its first run needs an outcome in the
// bad pass, as all of these are read unchecked. The good end is `good_last`, the pass
// `builds_words` names after "to".
std::string bisect_words(const history_view& v, const run_group& g, const bisect_hints& hints,
                         name_form name) {
    const build_range& b = *g.builds;
    const pass_info& good = v.passes[b.good_last];
    const pass_info& bad = v.passes[b.bad];
    // Without both revisions git has no range to search, so the reason is returned in place of a
    // command. The bad build is looked at first and is the one named when both lack a revision.
    for (const pass_info* p : {&bad, &good}) {
        if (!p->revision) {
            return "bisect: the build " + name(p->build) +
                   " names no git revision (give it in build_revision when recording)";
        }
    }
    const outcome_info* first = v.cell(g.runs.front(), b.bad);
    std::string step;
    // git bisect takes exit status 125 as "cannot be tested", so a revision that does not build is
    // skipped and not counted as bad.
    if (!hints.build_command.empty()) {
        step += hints.build_command + " || exit 125; ";
    }
    // `exec` puts the runner in place of the shell, so the runner's own exit status is what git
    // bisect judges the revision by.
    step += "exec vantrel --against " + shell_word(good.folder) + " --pass " +
            shell_word(bad.folder) + " --machine " + shell_word(first->machine);
    // `$PWD` stays outside `shell_word` because it has to be expanded when the step runs; only the
    // path after it is quoted.
    if (!hints.emulator.empty()) {
        step += " --executable \"$PWD\"/" + shell_word(hints.emulator);
    }
    step += " --output \"${TMPDIR:-/tmp}/vantrel-bisect\"";
    // The whole step is quoted once more, being a single argument of `sh -c`. A folder already
    // written as 'my runs' inside it becomes '\''my runs'\'', which the outer shell turns back
    // before `sh` reads it. The bad revision goes before the good one, the order `git bisect
    // start` takes.
    return std::string("bisect: ") +
           (hints.unattended ? "bisect mode (report_type 6) or by hand: " : "") +
           name("git bisect start " + shell_word(*bad.revision) + " " + shell_word(*good.revision) +
                " && git bisect run sh -c " + shell_word(step));
}

std::string known_words(const known_group& k, name_form name) {
    return "known" + (k.note.empty() ? std::string() : " - " + name(k.note)) + ": " +
           runs_words(runs_in(k.groups));
}

std::string still_words(const history_view& v, const figure_fold& fold, bool slower,
                        name_form name) {
    return std::string(slower ? "still slower or larger" : "still faster or smaller") + " since " +
           pass_words(v.passes[fold.since], name) + ": " + runs_words(fold.changes.size());
}

namespace {

// "device 'cpu_q'".
std::string component_words(const std::string& component, name_form name) {
    // Only the first blank splits, so a name with blanks in it stays whole. A component without a
    // blank is all kind, and its name is shown as empty quotes.
    const std::size_t blank = component.find(' ');
    const std::string kind = component.substr(0, blank);
    const std::string named = blank == std::string::npos ? "" : component.substr(blank + 1);
    return kind + " '" + name(named) + "'";
}

}  // namespace

std::string suspect_words(const suspect& s, name_form name) {
    std::string also;
    // The first of the other components opens the bracket and the later ones add commas, so it is
    // closed below only if it was opened.
    for (const std::string& other : s.also) {
        also += (also.empty() ? " (also " : ", ") + component_words(other, name);
    }
    if (!also.empty()) {
        also += ")";
    }
    char share[16];
    // 30 of 65 machines make 46.15, printed as "46%". A pass with no machines gives "0%" instead
    // of a division by zero.
    std::snprintf(
        share, sizeof share, "%.0f%%",
        s.pass > 0 ? 100.0 * static_cast<double>(s.in_pass) / static_cast<double>(s.pass) : 0.0);
    return "suspect: " + component_words(s.component, name) + also + ", in " + count_words(s.with) +
           " of these " + count_words(s.group) + " machines and " + count_words(s.in_pass) +
           " of the pass's " + count_words(s.pass) + " (" + share + ")";
}

std::string figure_change_words(const history_view& v, const figure_change& c, name_form name) {
    const bool time = c.what == figure_change::measure::processor_time;
    // One wording serves both measures; `time` picks the conversion here and the label below, and
    // the two must stay in step.
    const auto value = [time](double figure) {
        return grouped(time ? seconds_words(figure) : mib_words(figure));
    };
    // From 1.31 to 1.92 the change is 0.61 / 1.31, printed as "+47%", the format keeping the sign
    // on a rise too. An earlier figure of zero allows no percentage and shows as "+0%".
    const double percent =
        c.change.before > 0 ? 100.0 * (c.change.now - c.change.before) / c.change.before : 0;
    char share[32];
    std::snprintf(share, sizeof share, "%+.0f%%", percent);
    return run_words(v, c.run, name) + ": " + (time ? "processor time " : "peak memory ") +
           value(c.change.now) + ", was " + value(c.change.before) + " (" + share + ") over " +
           passes_count_words(c.earlier) + ", since " + pass_words(v.passes[c.since], name);
}

// The result starts with a comma so that it can follow other totals, and is empty when nothing was
// measured, which leaves them as they were.
std::string pass_time_words(const pass_totals& t) {
    if (t.measured == 0) {
        return "";
    }
    return ", processor time " + grouped(seconds_two_decimals(t.cpu_ms)) + " s, wall time " +
           grouped(seconds_two_decimals(t.wall_ms)) + " s";
}

std::string age_words(const failing_age& a, name_form name) {
    // The date is what stands before the first blank: "2027-01-01 03:00" gives "2027-01-01".
    // Without a blank the whole text is taken, and an empty one drops the "on" part.
    const std::string date = a.since.recorded_at.substr(0, a.since.recorded_at.find(' '));
    const std::string since =
        "since '" + name(a.since.label) + "'" + (date.empty() ? "" : " on " + date);
    // In its first failing pass a run has no length of failing to tell, so only the start is said.
    if (a.passes <= 1) {
        return since;
    }
    std::string words = "for " + passes_count_words(a.passes);
    // Days may be unset, and zero days are left out too: 3 passes with zero days read "for 3
    // passes, since ...".
    if (a.days && *a.days > 0) {
        words += " and " + count_words(static_cast<std::size_t>(*a.days)) +
                 (*a.days == 1 ? " day" : " days");
    }
    return words + ", " + since;
}

// Keeps the count even for a first pass, "1 pass", where `age_words` drops it, and never says
// since when.
std::string short_age_words(const failing_age& a) {
    return passes_count_words(a.passes) +
           (a.days && *a.days > 0 ? ", " + count_words(static_cast<std::size_t>(*a.days)) + " d"
                                  : std::string());
}

// The cause comes first, then the count with the caller's `what` after it. "the oldest" is added
// only for several runs that did not begin to fail together, since the age is then true of just
// some of them.
std::string folded_words(const folded_cause& c, std::string_view what, name_form name) {
    std::string words = c.findings.empty() ? std::string("passing") : escape_controls(c.findings);
    if (!c.stream.empty()) {
        words += " - " + c.stream + ": \"" + name(shown_line(c.shape)) + "\"";
    }
    words += ": " + runs_words(c.runs.size()) + (what.empty() ? "" : " ") + std::string(what);
    if (c.oldest) {
        words += ", " + std::string(c.one_since || c.runs.size() == 1 ? "" : "the oldest ") +
                 "failing " + age_words(*c.oldest, name);
    }
    return words;
}

// A missing or new run gives one line and its differences are not listed. A changed run gives one
// line per difference, so none at all when it has no differences.
std::vector<std::string> change_lines(const history_view& v, const change_row& row,
                                      name_form name) {
    std::string head = run_words(v, row.run, name);
    const std::string variant = spelled_variant_text(row.parts);
    if (!variant.empty()) {
        head += ", " + name(variant);
    }
    const std::string& latest = v.passes.back().label;
    switch (row.what) {
        case change_row::kind::missing:
            return {head + ": missing from '" + name(latest) + "'"};
        case change_row::kind::added:
            return {head + ": new in '" + name(latest) + "'"};
        case change_row::kind::changed:
            break;
    }
    std::vector<std::string> lines;
    for (const property_difference& d : row.differences) {
        // Quotes keep an empty value, shown as "", apart from an unset one, which is written as
        // the absent value without quotes.
        const auto value = [&](const text& t) {
            return t ? "\"" + name(*t) + "\"" : std::string(k_absent_value);
        };
        lines.push_back(head + ": " + d.property + " " + value(d.old_value) + " -> " +
                        value(d.new_value));
    }
    return lines;
}

}  // namespace history
