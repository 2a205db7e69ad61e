/*
 * Writes the header of the history page into the shared text p.out: the latest pass, the row of
 * counts, the list of new groups and the span of passes covered. The facts come ready-made from
 * the view and the sorting; the code here only picks words and links for them. The page_parts
 * members at the end build the HTML for passes, bisection answers and build ranges, and the group
 * list draws on them. They return finished markup, so plain text is escaped on its way in and
 * their results must not be escaped again.
 */
#include <string>

#include "history/history_words.hpp"
#include "history/page_parts.hpp"
#include "report/html_text.hpp"

namespace history {

namespace {

// The date of a recording time, "2027-01-03 20:20:54 UTC" -> "2027-01-03 20:20 UTC".
std::string when_words(const std::string& recorded_at) {
    // The length is tested first, so that reading index 13, the colon between hour and minute,
    // stays within the text.
    if (recorded_at.size() >= 16 && recorded_at[13] == ':') {
        // Characters 16 to 18, ":54" in the example, are dropped and the rest from 19, " UTC", is
        // kept. The second length test matters for a text of 16 to 18 characters, where substr(19)
        // would throw.
        return recorded_at.substr(0, 16) + (recorded_at.size() > 19 ? recorded_at.substr(19) : "");
    }
    // A time of another shape is shown as it was recorded.
    return recorded_at;
}

// The oldest failing streak among the group's runs: "new tonight" when every one began to
// fail in the latest pass.
std::string group_age_words(const page_parts& p, const run_group& g) {
    // Stays null when no run of the group has a failing age.
    const failing_age* oldest = nullptr;
    for (const std::size_t run : g.runs) {
        // The age is bound by reference because oldest keeps its address past this turn of the
        // loop; a copy would leave it dangling. The comparison is strict, so of ages 3, 7 and 7
        // the first 7 is kept.
        if (const auto& age = p.f.age[run]; age && (!oldest || age->passes > oldest->passes)) {
            oldest = &*age;
        }
    }
    // With no failing run, a group without findings is described by its changed values; one with
    // findings gets no age words, and its age span stays empty.
    if (oldest == nullptr) {
        return g.findings.empty() ? "passing, with other values" : "";
    }
    // Since this is the longest streak, a value of 1 means that no run of the group has been
    // failing for longer than the latest pass.
    return oldest->passes <= 1 ? "new tonight" : "failing " + age_words(*oldest, as_is);
}

// What is known of the group's first bad commit: its bisection's answer, else the builds to
// bisect between.
std::string group_answer_html(const page_parts& p, const run_group& g) {
    // An answer takes precedence over a build range when the group has both. The caller puts the
    // result into the page unescaped, so each branch must return finished HTML.
    if (g.bisected) {
        return "bisected: " + p.bisected_html(*g.bisected);
    }
    if (g.builds) {
        return "not bisected yet; " + p.builds_html(*g.builds);
    }
    return "no pass before it passed";
}

// One entry of the counts list. A count of zero adds the class "none" and leaves the figure as
// plain text; a link needs both a count above zero and an anchor, which may be null. The words go
// in unescaped, so they must be fit for HTML already.
std::string count_item(const char* kind, const char* anchor, std::size_t count, const char* words) {
    const std::string figure = "<b>" + count_words(count) + "</b> " + words;
    return std::string("<li class=\"") + kind + (count == 0 ? " none" : "") + "\">" +
           (count > 0 && anchor != nullptr
                ? "<a href=\"#" + std::string(anchor) + "\">" + figure + "</a>"
                : figure) +
           "</li>";
}

}  // namespace

// Needs at least one pass in the view, since back() on an empty list is undefined. The header
// element opened by the first append is closed only by the last one, so everything between them
// lands inside it.
void write_headline(page_parts& p) {
    const pass_info& latest = p.v.passes.back();
    const pass_sorting& s = p.f.sorting;
    // Flaky and unstable runs share one entry, which links to the unstable section when there are
    // no flaky ones now. The known entry is left out at zero, while the others stay and are greyed
    // by their "none" class.
    p.out += "<header class=\"headline\" id=\"headline\">\n<h1>" + p.latest_label() +
             " <span class=\"when\">" + escaped(when_words(latest.recorded_at)) +
             "</span> <span class=\"build\">build " +
             p.links.revision(latest.revision.value_or(""), escaped(latest.build)) +
             "</span></h1>\n<ul class=\"counts\">" +
             count_item("newly", "newly", runs_in(p.f.newly_failing), "newly failing") +
             count_item("fixed", "fixed", p.f.fixed.size(), "fixed") +
             count_item("changed", "changed", runs_in(p.f.changed), "changed") +
             count_item("flaky", p.f.flaky_now.empty() ? "unstable" : "flaky", s.flaky + s.unstable,
                        "flaky or unstable") +
             count_item("still", "since", s.failing_since + s.never_passed, "still failing") +
             (s.known > 0 ? count_item("known", "known", s.known, "known") : std::string()) +
             "</ul>\n";
    // Tonight's groups, each with how old it is and what is known of its first bad commit.
    std::string groups;
    // The first pair is spelled out because the list's type is deduced from it; the braces of the
    // second then follow that type. The index starts again for each list, giving anchors such as
    // newly-0, newly-1 and changed-0, which must match the ids the groups carry further down the
    // page.
    for (const auto& [of, id] :
         {std::pair{&p.f.newly_failing, "newly-"}, {&p.f.changed, "changed-"}}) {
        for (std::size_t i = 0; i < of->size(); ++i) {
            const run_group& g = (*of)[i];
            groups += "<li><a href=\"#" + std::string(id) + std::to_string(i) + "\">" +
                      escaped(group_words(g, as_is)) + "</a> <span class=\"age\">" +
                      escaped(group_age_words(p, g)) + "</span><br><span class=\"answer\">" +
                      group_answer_html(p, g) + "</span></li>\n";
            p.flush_when_long();
        }
    }
    // The items are collected apart so that no empty list is written when nothing is new.
    if (!groups.empty()) {
        p.out += "<ol class=\"new-groups\">\n" + groups + "</ol>\n";
    }
    // The span starts at the index the facts give, which need not be the view's first pass. With a
    // single pass counted, the "since" part is dropped.
    const pass_info& first = p.v.passes[p.f.first];
    p.out += "<p class=\"covers\">History of " + passes_count_words(p.f.totals.size()) +
             (p.f.totals.size() > 1 ? ", since " + escaped("'" + first.label + "'") + " on " +
                                          escaped(first.recorded_at.substr(0, 10))
                                    : std::string()) +
             "</p>\n</header>\n";
}

// The revision is handed over raw, or empty when the pass has none, while the build is escaped
// first because it is the text shown.
std::string page_parts::pass_html(const pass_info& pass) const {
    return "&#39;" + escaped(pass.label) + "&#39; (build " +
           links.revision(pass.revision.value_or(""), escaped(pass.build)) + ")";
}

// The answer is escaped as a whole, then the first 12 characters of the commit hash are looked up
// in it and replaced by a link. This relies on the answer's words holding that same shortened
// hash; when they do not, the text stays without a link.
std::string page_parts::bisected_html(const bisect_answer& a) const {
    std::string answer = escaped(bisect_answer_words(a));
    // An empty hash has to be skipped: find would match it at position 0 and put a link before the
    // answer.
    if (!a.commit_hash.empty()) {
        const std::string shown = escaped(a.commit_hash.substr(0, 12));
        if (const std::size_t at = answer.find(shown); at != std::string::npos) {
            answer.replace(at, shown.size(), links.revision(a.commit_hash, shown));
        }
    }
    return answer;
}

// The members of the range are indices into the view's passes. When the first and last good pass
// are the same, only one is named.
std::string page_parts::builds_html(const build_range& b) const {
    std::string words = "builds: last good " + pass_html(v.passes[b.good_first]);
    if (b.good_last != b.good_first) {
        words += " to " + pass_html(v.passes[b.good_last]);
    }
    words += ", first bad " + pass_html(v.passes[b.bad]);
    // The comparison starts from the last good pass, not the first, so it spans only the step from
    // good to bad.
    const std::string good = v.passes[b.good_last].revision.value_or("");
    const std::string bad = v.passes[b.bad].revision.value_or("");
    const std::string changes = links.range(good, bad, "what changed");
    // Getting the bare words back means that no link was made, and the parenthesis is left out.
    // The text compared here must therefore stay the same as the one passed to range above.
    return changes == "what changed" ? words : words + " (" + changes + ")";
}

}  // namespace history
