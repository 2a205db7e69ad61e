/*
 * Turns a history that has already been worked out into one string, as plain lines or as DokuWiki.
 * history_text drives a single text_form, which gathers the output and decides how headings, items
 * and names look, and passes it to news and groups for the part on the latest pass. The view gives
 * the passes and runs, the facts say what was found in them, and the shared word functions make
 * the sentences from both. An empty history ends early, since what follows reads the last pass.
 */
#include "history_text.hpp"

#include "dokuwiki_text.hpp"
#include "history_words.hpp"
#include "strings.hpp"

namespace history {

namespace {

// A text form being written: plain lines, or DokuWiki with its headings and list items.
class text_form {
  public:
    explicit text_form(bool wiki) : wiki_(wiki) {}

    // A heading reads no mark-up; an item's names are DokuWiki's plain text.
    name_form name() const { return wiki_ ? dokuwiki_text : escape_controls; }

    // Level 1 gives six equals signs on each side and level 2 gives five; the level must stay
    // below 7 for the subtraction to leave a mark. The plain form ignores the level.
    void heading(const std::string& title, int level) {
        if (wiki_) {
            const std::string marks(static_cast<std::size_t>(7 - level), '=');
            out_ += marks + " " + title + " " + marks + "\n";
        } else {
            out_ += title + ":\n";
        }
    }
    // A line of a list, `depth` 0 for the list itself, 1 for what belongs to its item.
    void item(const std::string& line, int depth = 0) {
        // DokuWiki reads a line as a list item only when it is indented by at least two spaces, so
        // depth 0 gets two and depth 1 gets four. The plain form starts at none.
        if (wiki_) {
            out_ += std::string(static_cast<std::size_t>(2 + 2 * depth), ' ') + "* " + line + "\n";
        } else {
            out_ += std::string(static_cast<std::size_t>(2 * depth), ' ') + line + "\n";
        }
    }
    void line(const std::string& text) { out_ += text + "\n"; }
    void gap() { out_ += "\n"; }
    bool wiki() const { return wiki_; }
    // Moves the text out, so this is the last call on a form.
    std::string take() { return std::move(out_); }

  private:
    bool wiki_;
    std::string out_;
};

void groups(text_form& t, const history_view& v, const std::vector<run_group>& of) {
    for (const run_group& g : of) {
        t.item(group_words(g, t.name()));
        for (const suspect& s : g.suspects) {
            t.item(suspect_words(s, t.name()), 1);
        }
        // A group of 23 runs names the first 20 and then says "and 3 more"; a group of exactly 20
        // gets no such line.
        for (std::size_t i = 0; i < g.runs.size() && i < k_listed_runs; ++i) {
            t.item(run_words(v, g.runs[i], t.name()), 1);
        }
        if (g.runs.size() > k_listed_runs) {
            t.item("and " + count_words(g.runs.size() - k_listed_runs) + " more", 1);
        }
    }
}

// The latest pass's news: what broke, was fixed or changed, grouped, and what fails the
// same way in every covered pass, folded.
void news(text_form& t, const history_view& v, const history_facts& f) {
    const name_form name = t.name();
    t.line(news_words(v, f, name));
    // The note explains absent suspects, which only the newly failing and changed groups would
    // show, so it is left out when both are empty.
    if (!f.listing_known && (!f.newly_failing.empty() || !f.changed.empty())) {
        t.line(k_no_listing_words);
    }
    t.gap();
    // Needs at least one pass in the view; history_text returns before calling this when none is
    // covered. The label is escaped the plain way in both forms because it stands in a heading.
    const std::string latest = escape_controls(v.passes.back().label);
    // This heading is written even for 0 runs, while the changed, fixed and always failing parts
    // appear only when they have something to list.
    t.heading("newly failing in '" + latest + "': " + runs_words(runs_in(f.newly_failing)), 2);
    groups(t, v, f.newly_failing);
    if (!f.changed.empty()) {
        t.gap();
        t.heading("changed in '" + latest + "': " + runs_words(runs_in(f.changed)), 2);
        groups(t, v, f.changed);
    }
    if (!f.fixed.empty()) {
        t.gap();
        t.heading("fixed in '" + latest + "': " + runs_words(f.fixed.size()), 2);
        for (std::size_t i = 0; i < f.fixed.size() && i < k_listed_runs; ++i) {
            t.item(run_words(v, f.fixed[i], name));
        }
        if (f.fixed.size() > k_listed_runs) {
            t.item("and " + count_words(f.fixed.size() - k_listed_runs) + " more");
        }
    }
    if (!f.always_failing.empty()) {
        t.gap();
        t.heading("failing in every covered pass: " + runs_words(runs_in(f.always_failing)), 2);
        for (const folded_cause& c : f.always_failing) {
            t.item(folded_words(c, "failing in every covered pass"));
        }
    }
}

}  // namespace

std::string history_text(const history_view& v, const history_facts& f, bool wiki) {
    text_form t(wiki);
    const name_form name = t.name();
    const std::size_t covered = f.totals.size();
    if (wiki) {
        t.heading("History of " + std::to_string(covered) + " passes", 1);
    } else {
        t.line("history of " + std::to_string(covered) + " passes");
    }
    // Everything below reads the last pass of the view, so an empty history has to end here.
    if (covered == 0) {
        t.line("no pass is recorded");
        return t.take();
    }
    t.gap();
    news(t, v, f);
    t.gap();
    if (f.measured) {
        const std::string latest = escape_controls(v.passes.back().label);
        t.heading("slower or larger in '" + latest + "': " + runs_words(f.slower.size()), 2);
        for (const figure_change& c : f.slower) {
            t.item(figure_change_words(v, c, name));
        }
        t.gap();
        t.heading("faster or smaller in '" + latest + "': " + runs_words(f.faster.size()), 2);
        for (const figure_change& c : f.faster) {
            t.item(figure_change_words(v, c, name));
        }
        t.gap();
    }
    t.heading("passes", 2);
    for (std::size_t i = 0; i < covered; ++i) {
        // Totals exist for covered passes only, while the view may begin with a baseline pass;
        // f.first is the offset between the two, so totals[0] belongs to passes[f.first].
        const pass_info& p = v.passes[f.first + i];
        t.item(pass_words(p, name) + ", recorded " + name(p.recorded_at) + ": " +
               totals_words(f.totals[i]) + pass_time_words(f.totals[i]));
    }
    const std::string latest = escape_controls(v.passes.back().label);
    t.gap();
    t.heading("regressions in '" + latest + "'", 2);
    for (const regression& r : f.regressions) {
        t.item(regression_words(v, r, name));
    }
    if (!f.never_passed.empty()) {
        t.gap();
        t.heading("never passed in the recorded history: " + runs_words(runs_in(f.never_passed)),
                  2);
        for (const folded_cause& c : f.never_passed) {
            t.item(folded_words(c, ""));
        }
    }
    // The baseline counts here: a report of one covered pass still has two passes in the view when
    // there was one before it, and can say what changed between them.
    if (v.pass_count() >= 2) {
        t.gap();
        t.heading("changed between '" + escape_controls(v.passes[v.pass_count() - 2].label) +
                      "' and '" + latest + "'",
                  2);
        for (const change_row& row : f.change_rows) {
            // One row can give several lines, one per property, and each becomes an item of its
            // own.
            for (const std::string& line : change_lines(v, row, name)) {
                t.item(line);
            }
        }
    }
    t.gap();
    t.heading("unstable runs (" + std::to_string(k_unstable_changes) + " or more changes in " +
                  std::to_string(covered) + " passes)",
              2);
    for (const std::size_t run : f.unstable) {
        t.item(run_words(v, run, name) + ": " + std::to_string(f.changes[run]) + " changes");
    }
    return t.take();
}

}  // namespace history
