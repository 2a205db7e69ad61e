/*
 * Writes the history as text, in plain lines or as DokuWiki. history_text makes one text_form,
 * which gathers the output in a string, and passes it to the section writers in reading order: the
 * news, then the figure changes where figures were measured; the passes, regressions and changed
 * rows it writes itself. The wording comes from functions that are given the form's name function,
 * so the same code serves both formats. take hands the string out at the end.
 */
#include "history/history_text.hpp"

#include <tuple>

#include "common/strings.hpp"
#include "history/history_words.hpp"
#include "report/dokuwiki_text.hpp"

namespace history {

namespace {

// A text form being written: plain lines, or DokuWiki with its headings and list items.
class text_form {
  public:
    explicit text_form(bool wiki) : wiki_(wiki) {}

    // A heading reads no mark-up; an item's names are DokuWiki's plain text.
    name_form name() const { return wiki_ ? dokuwiki_text : escape_controls; }

    void heading(const std::string& title, int level) {
        if (wiki_) {
            // DokuWiki's top heading has the most marks: level 1 gives six equals signs, level 2
            // gives five. The level must stay below 7, as the count would otherwise reach zero or
            // wrap. The plain form ignores it.
            const std::string marks(static_cast<std::size_t>(7 - level), '=');
            out_ += marks + " " + title + " " + marks + "\n";
        } else {
            out_ += title + ":\n";
        }
    }
    // A line of a list, `depth` 0 for the list itself, 1 for what belongs to its item.
    void item(const std::string& line, int depth = 0) {
        if (wiki_) {
            // A DokuWiki list item needs at least two spaces before its star, so depth 0 gives two
            // and depth 1 four. The plain form indents by none and two.
            out_ += std::string(static_cast<std::size_t>(2 + 2 * depth), ' ') + "* " + line + "\n";
        } else {
            out_ += std::string(static_cast<std::size_t>(2 * depth), ' ') + line + "\n";
        }
    }
    void line(const std::string& text) { out_ += text + "\n"; }
    void gap() { out_ += "\n"; }
    bool wiki() const { return wiki_; }
    // Moves the text out, so the form is not to be written to afterwards.
    std::string take() { return std::move(out_); }

  private:
    bool wiki_;
    std::string out_;
};

// The runs of a list, the first of them named, with how flaky each has been, and "and N
// more".
void listed(text_form& t, const history_view& v, const history_facts& f,
            const std::vector<std::size_t>& runs, int depth, std::size_t most = k_listed_runs) {
    // With 12 runs and a `most` of 10, ten are named and "and 2 more" follows; exactly `most` runs
    // get no closing line.
    for (std::size_t i = 0; i < runs.size() && i < most; ++i) {
        t.item(run_words(v, runs[i], t.name()) + flakiness_words(f, runs[i]), depth);
    }
    if (runs.size() > most) {
        t.item("and " + count_words(runs.size() - most) + " more", depth);
    }
}

// Groups with their builds, the command that bisects them, their suspects and their runs.
void groups(text_form& t, const history_view& v, const history_facts& f,
            const std::vector<run_group>& of, int depth = 0) {
    for (const run_group& g : of) {
        t.item(group_words(g, t.name()), depth);
        // The line on bisecting stands only beside a known range of builds. What belongs to a
        // group sits one level below its line, with its runs last.
        if (g.builds) {
            t.item(builds_words(v, *g.builds, t.name()), depth + 1);
            t.item(bisect_words(v, g, f.bisect, t.name()), depth + 1);
        }
        if (g.confirmed) {
            t.item("confirmed: every run of it gave its result again on its reruns", depth + 1);
        }
        if (g.bisected) {
            // bisect_answer_words takes no name function, so its whole answer is escaped here.
            t.item("bisected: " + t.name()(bisect_answer_words(*g.bisected)), depth + 1);
        }
        for (const suspect& s : g.suspects) {
            t.item(suspect_words(s, t.name()), depth + 1);
        }
        listed(t, v, f, g.runs, depth + 1);
    }
}

// Folded lines, each naming its runs when it holds few.
void folds(text_form& t, const history_view& v, const history_facts& f,
           const std::vector<folded_cause>& of, std::string_view what) {
    for (const folded_cause& c : of) {
        t.item(folded_words(c, what, t.name()));
        // A larger fold stays a single line, without even the first of its runs.
        if (c.runs.size() <= k_named_fold) {
            listed(t, v, f, c.runs, 1);
        }
    }
}

// The latest pass's news, every run of it in one place: what broke, was fixed or changed,
// grouped; what was known; the unstable runs; what fails as before, folded.
void news(text_form& t, const history_view& v, const history_facts& f) {
    const name_form name = t.name();
    t.line(news_words(v, f, name));
    if (!f.judging_changed.empty()) {
        t.line(judging_words(v, f, name));
    }
    if (!f.unstable_now.empty()) {
        t.line(unstable_words(f));
    }
    if (!f.flaky_now.empty()) {
        t.line(flaky_words(v, f, name));
    }
    // A missing listing is mentioned only when some group is newly failing or changed.
    if (!f.listing_known && (!f.newly_failing.empty() || !f.changed.empty())) {
        t.line(k_no_listing_words);
    }
    t.gap();
    // Headings take no mark-up, so the label gets the plain escaping in both forms instead of the
    // form's name function. Reading the last pass needs a view that is not empty, which
    // history_text sees to before calling.
    const std::string latest = escape_controls(v.passes.back().label);
    // This heading is written even for zero runs, while each section after it is left out when it
    // has nothing to show.
    t.heading("newly failing in '" + latest + "': " + runs_words(runs_in(f.newly_failing)), 2);
    groups(t, v, f, f.newly_failing);
    if (!f.changed.empty()) {
        t.gap();
        t.heading("changed in '" + latest + "': " + runs_words(runs_in(f.changed)), 2);
        groups(t, v, f, f.changed);
    }
    if (!f.fixed.empty()) {
        t.gap();
        // The fixed runs are a flat list, so its size is the count; grouped lists are counted by
        // runs_in.
        t.heading("fixed in '" + latest + "': " + runs_words(f.fixed.size()), 2);
        listed(t, v, f, f.fixed, 0);
    }
    if (!f.known.empty()) {
        t.gap();
        t.heading("known in '" + latest + "': " + runs_words(f.sorting.known), 2);
        for (const known_group& k : f.known) {
            t.item(known_words(k, name));
            // These groups are written here and not by groups(), so they show their runs without
            // builds, bisecting or suspects.
            for (const run_group& g : k.groups) {
                t.item(group_words(g, name), 1);
                listed(t, v, f, g.runs, 2);
            }
        }
    }
    if (!f.flaky_now.empty()) {
        t.gap();
        t.heading("flaky in '" + latest + "': " + runs_words(f.flaky_now.size()), 2);
        // Each flaky run gets a line of its own, with no limit as in listed; the unstable runs
        // below are treated alike.
        for (const std::size_t run : f.flaky_now) {
            t.item(flaky_run_words(v, f, run, name));
        }
    }
    if (!f.unstable_now.empty()) {
        t.gap();
        t.heading("unstable in '" + latest + "': " + runs_words(f.unstable_now.size()), 2);
        for (const std::size_t run : f.unstable_now) {
            t.item(unstable_run_words(v, f, run, name));
        }
    }
    if (!f.failing_since.empty()) {
        t.gap();
        t.heading("failing since an earlier pass: " + runs_words(runs_in(f.failing_since)), 2);
        folds(t, v, f, f.failing_since, "");
    }
    if (!f.never_passed.empty()) {
        t.gap();
        t.heading("never passed in the recorded history: " + runs_words(runs_in(f.never_passed)),
                  2);
        folds(t, v, f, f.never_passed, "");
    }
}

// The runs whose figures changed in the latest pass, then those still changed since an
// earlier one, folded by that pass.
void figure_changes(text_form& t, const history_view& v, const history_facts& f) {
    const name_form name = t.name();
    const std::string latest = escape_controls(v.passes.back().label);
    // Both directions share one layout, with `slower` choosing the words. The tuples hold
    // pointers, so no list is copied. Either heading is written even when its count is 0, and that
    // count leaves out the folds of earlier passes.
    for (const auto& [news, folds, slower] :
         {std::tuple{&f.slower, &f.still_slower, true}, {&f.faster, &f.still_faster, false}}) {
        t.heading(std::string(slower ? "slower or larger in '" : "faster or smaller in '") +
                      latest + "': " + runs_words(news->size()),
                  2);
        for (const figure_change& c : *news) {
            t.item(figure_change_words(v, c, name));
        }
        for (const figure_fold& fold : *folds) {
            t.item(still_words(v, fold, slower, name));
            // Changes of the latest pass are listed in full above, but each fold stops at
            // k_listed_runs and counts the rest.
            for (std::size_t i = 0; i < fold.changes.size() && i < k_listed_runs; ++i) {
                t.item(figure_change_words(v, fold.changes[i], name), 1);
            }
            if (fold.changes.size() > k_listed_runs) {
                t.item("and " + count_words(fold.changes.size() - k_listed_runs) + " more", 1);
            }
        }
        t.gap();
    }
}

}  // namespace

std::string history_text(const history_view& v, const history_facts& f, bool wiki) {
    text_form t(wiki);
    const name_form name = t.name();
    const std::size_t covered = f.totals.size();
    if (wiki) {
        t.heading("History of " + passes_count_words(covered), 1);
    } else {
        t.line("history of " + passes_count_words(covered));
    }
    // Must come before the sections, since they read the last pass of the view.
    if (covered == 0) {
        t.line("no pass is recorded");
        return t.take();
    }
    t.gap();
    news(t, v, f);
    t.gap();
    if (f.measured) {
        figure_changes(t, v, f);
    }
    t.heading("passes", 2);
    for (std::size_t i = 0; i < covered; ++i) {
        // The totals hold covered passes only, while the view may start with a baseline pass, so
        // the index is shifted by f.first. With f.first at 1 and three totals, passes 1 to 3 are
        // read.
        const pass_info& p = v.passes[f.first + i];
        // The latest pass says what of its counts the news tells apart.
        const bool latest_pass = i + 1 == covered;
        t.item(pass_words(p, name) + ", recorded " + name(p.recorded_at) + ": " +
               (latest_pass ? latest_totals_words(f.totals[i], f.sorting)
                            : totals_words(f.totals[i])) +
               pass_time_words(f.totals[i]));
    }
    const std::string latest = escape_controls(v.passes.back().label);
    t.gap();
    t.heading("regressions in '" + latest + "'", 2);
    for (const regression_range& r : f.regressions) {
        t.item(range_words(r, name));
        listed(t, v, f, r.runs, 1);
    }
    // The baseline counts here, so a single covered pass with one before it still gets this
    // section. With one pass in all, the index of the pass before the latest would wrap below
    // zero.
    if (v.pass_count() >= 2) {
        t.gap();
        t.heading("changed between '" + escape_controls(v.passes[v.pass_count() - 2].label) +
                      "' and '" + latest + "'",
                  2);
        for (const change_row& row : f.change_rows) {
            // One row may give several lines, and each becomes an item of its own.
            for (const std::string& line : change_lines(v, row, name)) {
                t.item(line);
            }
        }
    }
    return t.take();
}

}  // namespace history
