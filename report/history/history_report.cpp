/*
 * Writes the history report, as an HTML page or as plain or DokuWiki text, once the report run has
 * ended. The writer ignores the single documents it is handed; at the end it reads a view of the
 * covered passes under one transaction, derives totals, changes, unstable runs and regressions
 * from it, and passes these facts to the chosen form. Both forms draw on the same facts and the
 * same regression wording, so they differ in layout and escaping but not in figures. Success or
 * failure travels through a status shared with the caller, and nothing is written once it holds a
 * failure.
 */
#include "history_report.hpp"

#include <algorithm>
#include <cstdio>

#include "comparison.hpp"
#include "dokuwiki_text.hpp"
#include "html_text.hpp"
#include "platform.hpp"
#include "result_schema.hpp"
#include "strings.hpp"

namespace history {

namespace {

// Results that change this many times within the covered passes are unstable.
constexpr int k_unstable_changes = 3;

// One covered pass in figures.
struct pass_totals {
    // The count of runs leaves out those missing from the pass. A run that is newly failing is
    // counted under failing as well, while a fixed one is among the runs that pass.
    std::size_t runs = 0, failing = 0, newly_failing = 0, fixed = 0;
};

// What the report says, worked out once from the view for every form.
struct history_facts {
    std::size_t first = 0;            // the first covered pass in the view
    std::vector<pass_totals> totals;  // per pass of the view, from `first` on
    std::vector<regression> regressions;
    std::vector<std::size_t> unstable;  // runs
    std::vector<int> changes;           // per run, within the covered passes
    std::vector<bool> shown_in_grid;    // per run: failed or changed in the covered passes
};

// The outcome before this pass's that the run had, however many passes it was missing.
const outcome_info* previous(const history_view& v, std::size_t run, std::size_t pass) {
    while (pass > 0) {
        --pass;
        if (const outcome_info* o = v.cell(run, pass)) {
            return o;
        }
    }
    return nullptr;
}

// A run's first outcome in the view does not count as a change, and neither does a missing one.
// Compared numbers stand for digests, so a run can change without going from passing to failing or
// back.
bool changed(const history_view& v, std::size_t run, std::size_t pass) {
    const outcome_info* now = v.cell(run, pass);
    const outcome_info* before = now != nullptr ? previous(v, run, pass) : nullptr;
    return before != nullptr && before->compared != now->compared;
}

// Makes one walk over the runs and covered passes. The regressions stay empty here, because
// finding them can need the database.
history_facts work_out(const history_view& v) {
    history_facts f;
    // A baseline pass sits at index 0 and serves only for comparison, so figures start at index 1.
    f.first = v.baseline ? 1 : 0;
    const std::size_t passes = v.pass_count();
    // The check keeps the unsigned subtraction from wrapping when the view has no covered pass.
    f.totals.resize(passes > f.first ? passes - f.first : 0);
    f.changes.assign(v.run_names.size(), 0);
    f.shown_in_grid.assign(v.run_names.size(), false);
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        for (std::size_t pass = f.first; pass < passes; ++pass) {
            const outcome_info* now = v.cell(run, pass);
            // The last outcome the run had: a pass that missed it changes nothing.
            const outcome_info* before = previous(v, run, pass);
            pass_totals& t = f.totals[pass - f.first];
            const bool is_changed = changed(v, run, pass);
            // A change against the baseline marks the cell and shows the run in the grid, but is
            // not counted here, since it did not happen between two covered passes. Four covered
            // passes can therefore give at most 3 changes, just enough for a run to be unstable.
            if (is_changed && pass > f.first) {
                ++f.changes[run];
            }
            if (now == nullptr) {
                continue;
            }
            ++t.runs;
            if (now->failing) {
                ++t.failing;
                // A run never seen before that fails is newly failing.
                t.newly_failing += before == nullptr || !before->failing ? 1 : 0;
            } else if (before != nullptr && before->failing) {
                // Fixed needs an earlier failing outcome; a run first seen passing is not counted.
                // For failed, missing, passed, the third pass counts it as fixed.
                ++t.fixed;
            }
            if (now->failing || is_changed) {
                f.shown_in_grid[run] = true;
            }
        }
        if (f.changes[run] >= k_unstable_changes) {
            f.unstable.push_back(run);
        }
    }
    return f;
}

// Takes the source file from the run's latest outcome in the view, so a run missing from the last
// pass still shows one. Only a run with no cell at all gets the absent value.
std::string sourcefile_of(const history_view& v, std::size_t run) {
    for (std::size_t pass = v.pass_count(); pass > 0; --pass) {
        if (const outcome_info* o = v.cell(run, pass - 1)) {
            return o->sourcefile;
        }
    }
    return k_absent_value;
}

// How a form writes the names and labels it shows: the page as they are (its own escaping
// follows), the text forms on their one line and, in DokuWiki, never as mark-up.
using name_form = std::string (*)(std::string_view text);

// For the page, where the finished line is escaped as a whole; escaping the names here too would
// escape them twice.
std::string as_is(std::string_view text) {
    return std::string(text);
}

std::string pass_words(const pass_info& p, name_form name) {
    return "'" + name(p.label) + "' (build " + name(p.build) + ")";
}

// Shared by all forms, with the name function doing the escaping that the form needs. The start of
// the streak is left out when no last passed pass is known.
std::string regression_line(const history_view& v, const regression& r, name_form name) {
    std::string line = name(v.run_names[r.run]) + " (" + name(sourcefile_of(v, r.run)) + "): ";
    if (!r.last_passed) {
        return line + "failing in every recorded pass";
    }
    return line + "failing since " + (r.since ? pass_words(*r.since, name) : "?") +
           ", last passed in " + pass_words(*r.last_passed, name);
}

// The changes between the last two passes, as the comparison report writes them.
expected<std::string> changed_text(database& db, const history_view& v) {
    std::string out;
    const std::size_t passes = v.pass_count();
    // A single pass has nothing to be compared with, and the index two from the end would wrap.
    if (passes < 2) {
        return out;
    }
    for (std::size_t run = 0; run < v.run_names.size(); ++run) {
        // Compares these two passes directly, unlike changed(), which looks back over gaps. A run
        // with an outcome, then missing, then with another is "new" here, though the grid can mark
        // the same cell as changed.
        const outcome_info* old_one = v.cell(run, passes - 2);
        const outcome_info* new_one = v.cell(run, passes - 1);
        if (old_one != nullptr && new_one == nullptr) {
            out += escape_controls(v.run_names[run]) + ".xml - missing\n";
        } else if (old_one == nullptr && new_one != nullptr) {
            // The old outcome being present implies the new one is too, since the first branch
            // took the other case. A run missing from both passes reaches no branch and gets no
            // line.
            out += escape_controls(v.run_names[run]) + ".xml - new\n";
        } else if (old_one != nullptr && old_one->compared != new_one->compared) {
            // The view holds only the number of a digest, so the full values are fetched here, and
            // only for runs whose numbers differ.
            expected<result_record> before = read_compared(db, old_one->id);
            if (!before) {
                return before.failed();
            }
            expected<result_record> now = read_compared(db, new_one->id);
            if (!now) {
                return now.failed();
            }
            comparison c;
            c.differences = compare_records(*before, *now);
            // The source file and name in the text are those of the older record, even when they
            // are among the values that changed.
            out += comparison_text(c, compared_value(*before, result_schema::k_sourcefile),
                                   compared_value(*before, result_schema::k_name));
        }
    }
    return out;
}

std::string totals_words(const pass_totals& t) {
    return std::to_string(t.runs) + " runs, " + std::to_string(t.failing) + " failing, " +
           std::to_string(t.newly_failing) + " newly failing, " + std::to_string(t.fixed) +
           " fixed";
}

// The plain and the DokuWiki form.
std::string history_text(const history_view& v, const history_facts& f, const std::string& changes,
                         bool wiki) {
    std::string out;
    const std::size_t covered = f.totals.size();
    // A heading reads no mark-up; an item's names are DokuWiki's plain text.
    const name_form name = wiki ? dokuwiki_text : escape_controls;
    auto heading = [&](const std::string& title, int level) {
        if (wiki) {
            // DokuWiki headings are larger the more equals signs they have: level 1 gets 6 and
            // level 2 gets 5.
            const std::string marks(static_cast<std::size_t>(7 - level), '=');
            out += marks + " " + title + " " + marks + "\n";
        } else {
            out += title + ":\n";
        }
    };
    auto item = [&](const std::string& line) { out += (wiki ? "  * " : "") + line + "\n"; };
    if (wiki) {
        heading("History of " + std::to_string(covered) + " passes", 1);
    } else {
        out += "history of " + std::to_string(covered) + " passes\n";
    }
    // Returning here matters beyond the wording, because the sections below take the last pass of
    // the view.
    if (covered == 0) {
        out += "no pass is recorded\n";
        return out;
    }
    out += "\n";
    heading("passes", 2);
    for (std::size_t i = 0; i < covered; ++i) {
        // Totals are indexed from the first covered pass and passes from the start of the view.
        // With a baseline, totals[0] belongs to passes[1].
        const pass_info& p = v.passes[f.first + i];
        item(pass_words(p, name) + ", recorded " + name(p.recorded_at) + ": " +
             totals_words(f.totals[i]));
    }
    const pass_info& latest = v.passes.back();
    out += "\n";
    heading("regressions in '" + escape_controls(latest.label) + "'", 2);
    for (const regression& r : f.regressions) {
        item(regression_line(v, r, name));
    }
    // Counts the passes of the view, not the covered ones, so a report covering a single pass
    // still shows what changed against its baseline.
    if (v.pass_count() >= 2) {
        out += "\n";
        heading("changed between '" + escape_controls(v.passes[v.pass_count() - 2].label) +
                    "' and '" + escape_controls(latest.label) + "'",
                2);
        if (!changes.empty()) {
            // The code block keeps DokuWiki from reading mark-up in the changes, which were
            // escaped only for control characters.
            out += wiki ? "<code>\n" + changes + "</code>\n" : changes;
        }
    }
    out += "\n";
    heading("unstable runs (" + std::to_string(k_unstable_changes) + " or more changes in " +
                std::to_string(covered) + " passes)",
            2);
    for (const std::size_t run : f.unstable) {
        item(name(v.run_names[run]) + " (" + name(sourcefile_of(v, run)) +
             "): " + std::to_string(f.changes[run]) + " changes");
    }
    return out;
}

// The class names here are a contract with the code below: passed, failed, changed and missing
// come from state_of, failing and newly from the plot. Renaming one needs the same change in both
// places.
const char* const k_page_style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; } h2 { border-bottom: 2px solid #888; margin-top: 2em; }
table { border-collapse: collapse; } td, th { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
table.grid td { padding: 0; width: 1.1em; height: 1.1em; text-align: center; font-size: 0.8em; }
table.grid th.run { font-family: monospace; font-weight: normal; white-space: nowrap; }
table.grid thead th { writing-mode: vertical-rl; font-weight: normal; font-size: 0.8em; }
table.grid thead th:first-child { writing-mode: horizontal-tb; vertical-align: bottom; }
.passed { background: #cfc; } .failed { background: #f99; } .changed { background: #fc6; }
.missing { background: #eee; } .swatch { display: inline-block; width: 1em; height: 1em; vertical-align: middle; margin: 0 0.3em 0 0.8em; border: 1px solid #bbb; } td a { color: #000; text-decoration: none; display: block; }
svg .failing { stroke: #c00; } svg .newly { stroke: #f80; } svg polyline { fill: none; stroke-width: 2; }
svg text { font-size: 11px; } .legend span { padding: 0 0.5em; }
pre { background: #f6f6f6; padding: 0.5em; overflow-x: auto; }
)";

// Failing and newly failing runs per covered pass, as two lines.
std::string plot(const history_view& v, const history_facts& f) {
    const std::size_t n = f.totals.size();
    // Starts at 1 so that the scale never divides by zero when no run failed. The failing figure
    // alone sets the top, as newly failing runs are a part of it.
    std::size_t top = 1;
    for (const pass_totals& t : f.totals) {
        top = std::max(top, t.failing);
    }
    const int step = 40, left = 50, height = 160, bottom = 20;
    const int width = left + static_cast<int>(n) * step + 20;
    // Centres a point in its pass's 40 unit column: pass 0 is at 50 + 20 = 70 and pass 1 at 110.
    auto x = [&](std::size_t i) { return left + static_cast<int>(i) * step + step / 2; };
    // SVG counts y downwards, so larger figures get smaller values. With top at 4, a figure of 0
    // lies at 170, 1 at 130 and 4 at 10.
    auto y = [&](std::size_t value) {
        return 10 + height -
               static_cast<int>(static_cast<double>(value) * height / static_cast<double>(top));
    };
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"plot\" width=\"" +
                      std::to_string(width) + "\" height=\"" +
                      std::to_string(height + 10 + bottom) + "\" role=\"img\">\n";
    out += "<text x=\"4\" y=\"" + std::to_string(y(top) + 4) + "\">" + std::to_string(top) +
           "</text><text x=\"4\" y=\"" + std::to_string(y(0) + 4) + "\">0</text>\n";
    out += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(y(0)) + "\" x2=\"" +
           std::to_string(width) + "\" y2=\"" + std::to_string(y(0)) + "\" stroke=\"#888\"/>\n";
    // Pairs a CSS class with a pointer to the total it draws, so both lines share one loop. Newly
    // failing comes second and is drawn over failing where they meet.
    for (const auto& [kind, value] :
         {std::pair<const char*, std::size_t pass_totals::*>{"failing", &pass_totals::failing},
          {"newly", &pass_totals::newly_failing}}) {
        std::string points;
        std::string marks;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t figure = f.totals[i].*value;
            points += (points.empty() ? "" : " ") + std::to_string(x(i)) + "," +
                      std::to_string(y(figure));
            // Each point also gets a circle, whose title browsers show as a tooltip. It also keeps
            // a history of one pass visible, where a line through a single point would draw
            // nothing.
            marks += "<circle class=\"" + std::string(kind) + "\" cx=\"" + std::to_string(x(i)) +
                     "\" cy=\"" + std::to_string(y(figure)) + "\" r=\"3\"><title>" +
                     escaped(v.passes[f.first + i].label) + ": " + std::to_string(figure) +
                     "</title></circle>";
        }
        out += "<polyline class=\"" + std::string(kind) + "\" points=\"" + points + "\"/>\n" +
               marks + "\n";
    }
    out +=
        "</svg>\n<p class=\"legend\"><span style=\"color:#c00\">&#9632; failing</span>"
        "<span style=\"color:#f80\">&#9632; newly failing</span></p>\n";
    return out;
}

// Holds references to the options, the database and the caller's status, so all three must outlive
// the writer.
class history_writer : public report_writer {
  public:
    history_writer(const report_options& options, database& db, history_form form, status& failed)
        : options_(options), db_(db), page_(form == history_form::page), failed_(failed) {}

    // Single results are not collected, as the whole report comes from the database in end().
    void document(const std::string&, const std::optional<result_record>&) override {}

    void end() override {
        // The status reads as true while all is well. A failure set earlier by the caller is kept,
        // and the report is skipped.
        if (!failed_) {
            return;
        }
        history_view view;
        history_facts facts;
        std::string changes;
        // Everything is read before the first byte is written, so a failed query leaves no half
        // report in the output.
        failed_ = read_everything(view, facts, changes);
        if (!failed_) {
            return;
        }
        if (page_) {
            page(view, facts, changes, options_.out);
            return;
        }
        const std::string out = history_text(view, facts, changes,
                                             static_cast<bool>(options_.settings.dokuwiki_format));
        std::fwrite(out.data(), 1, out.size(), options_.out);
    }

  private:
    // Everything the report says, read in one look at the database.
    status read_everything(history_view& view, history_facts& facts, std::string& changes) {
        // One reading transaction spans the view, the regressions and the changed records, so that
        // a pass recorded meanwhile cannot make the sections disagree.
        expected<transaction> reading = transaction::begin(db_, transaction::kind::reading);
        if (!reading) {
            return reading.failed();
        }
        // The count was checked before anything was written.
        expected<history_view> read =
            read_history(db_, options_.settings.covered_passes().value_or(1));
        if (!read) {
            return read.failed();
        }
        view = std::move(*read);
        // This assignment replaces the whole struct, so the regressions have to be put in after
        // it.
        facts = work_out(view);
        expected<std::vector<regression>> regressions = read_regressions(db_, view);
        if (!regressions) {
            return regressions.failed();
        }
        facts.regressions = std::move(*regressions);
        expected<std::string> changed = changed_text(db_, view);
        if (!changed) {
            return changed.failed();
        }
        changes = std::move(*changed);
        return reading->commit();
    }

    // Where a changed cell links to: the pass's stored snapshot, from the page's folder,
    // when it is there.
    std::optional<std::string> snapshot_link(const history_view& v, std::size_t run,
                                             std::size_t pass) const {
        // Called only for cells in state changed, which keeps file lookups away from the many
        // cells that never link.
        const outcome_info* o = v.cell(run, pass);
        if (o == nullptr || !o->snapshot_path) {
            return std::nullopt;
        }
        const std::string image =
            join_path(join_path(v.passes[pass].folder, v.run_names[run]), *o->snapshot_path);
        // The database can name a snapshot whose file has since gone, so the file itself decides
        // whether a link is made.
        const auto status = platform::stat_path(image);
        if (!status || !status->is_regular) {
            return std::nullopt;
        }
        const std::string report =
            platform::absolute_path(options_.settings.output_file.value_or("history.html"));
        // Cuts the file name off the path: "/a/b/history.html" becomes "/a/b". For "/history.html"
        // the slash is at 0, and the minimum of 1 keeps "/" instead of an empty folder.
        const std::string folder = report.substr(0, std::max<std::size_t>(1, report.rfind('/')));
        return platform::relative_path(image, folder);
    }

    // The grid, row by row as it is written. Cells in a row with the same state and no
    // link stand as one, so that a run failing in every pass is one cell, not a hundred.
    void grid(const history_view& v, const history_facts& f, std::FILE* out) const {
        std::string head = "<table class=\"grid\" id=\"grid\">\n<thead><tr><th>run</th>";
        for (std::size_t pass = f.first; pass < v.pass_count(); ++pass) {
            head += "<th>" + escaped(v.passes[pass].label) + "</th>";
        }
        head += "</tr></thead>\n<tbody>\n";
        std::fwrite(head.data(), 1, head.size(), out);
        std::string row;
        for (std::size_t run = 0; run < v.run_names.size(); ++run) {
            // Runs that passed unchanged throughout, or were missing, are left out, which keeps
            // the grid to the rows worth looking at.
            if (!f.shown_in_grid[run]) {
                continue;
            }
            row = "<tr><th class=\"run\">" + escaped(v.run_names[run]) + "</th>";
            // The step is at the foot of the loop, because one table cell may take in several
            // passes.
            for (std::size_t pass = f.first; pass < v.pass_count();) {
                const char* state = state_of(v, run, pass);
                const bool is_changed = std::string_view(state) == "changed";
                const auto link = is_changed ? snapshot_link(v, run, pass) : std::nullopt;
                std::size_t last = pass;
                // Widens the cell while the next pass has the same state. A linked cell is never
                // widened, and widening stops before a changed cell with a link of its own, so a
                // link belongs to exactly one pass. The neighbour's link is looked up only when
                // the state is changed.
                while (!link && last + 1 < v.pass_count() &&
                       std::string_view(state_of(v, run, last + 1)) == state &&
                       !(is_changed && snapshot_link(v, run, last + 1))) {
                    ++last;
                }
                std::string title = escaped(v.passes[pass].label);
                if (last > pass) {
                    title += " to " + escaped(v.passes[last].label);
                }
                row += "<td class=\"" + std::string(state) + "\"";
                if (last > pass) {
                    // Covers both ends: a cell from pass 2 to pass 5 spans 5 - 2 + 1 = 4 columns.
                    // The spans of a row add up to the number of covered passes.
                    row += " colspan=\"" + std::to_string(last - pass + 1) + "\"";
                }
                row += " title=\"" + title + ": " + state + "\">";
                if (link) {
                    row += "<a href=\"" + escaped(link_path(*link)) + "\">&#9679;</a>";
                }
                row += "</td>";
                pass = last + 1;
            }
            row += "</tr>\n";
            // Written row by row, so memory holds one row and not the whole grid.
            std::fwrite(row.data(), 1, row.size(), out);
        }
        std::fputs("</tbody>\n</table>\n", out);
    }

    // The order of the tests matters: a cell that changed is "changed" whether it fails or passes,
    // so "failed" and "passed" mean the same compared values as before or a first outcome. The
    // words serve as CSS class and tooltip alike.
    static const char* state_of(const history_view& v, std::size_t run, std::size_t pass) {
        const outcome_info* o = v.cell(run, pass);
        return o == nullptr            ? "missing"
               : changed(v, run, pass) ? "changed"
               : o->failing            ? "failed"
                                       : "passed";
    }

    // Builds all but the grid in one string. Text from the database goes through escaped() once,
    // on its way into the mark-up.
    void page(const history_view& v, const history_facts& f, const std::string& changes,
              std::FILE* file) const {
        const std::size_t covered = f.totals.size();
        std::string out =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>History of " +
            std::to_string(covered) + " passes</title>\n<style>" + k_page_style +
            "</style>\n</head>\n<body>\n<h1>History of " + std::to_string(covered) +
            " passes</h1>\n";
        // The page is closed here in full, as the sections below take the last pass of the view.
        if (covered == 0) {
            out += "<p>No pass is recorded.</p>\n</body>\n</html>\n";
            std::fwrite(out.data(), 1, out.size(), file);
            return;
        }
        out +=
            "<table class=\"passes\" id=\"passes\">\n<tr><th>pass</th><th>build</th>"
            "<th>recorded</th><th>runs</th><th>failing</th><th>newly failing</th>"
            "<th>fixed</th></tr>\n";
        for (std::size_t i = 0; i < covered; ++i) {
            const pass_info& p = v.passes[f.first + i];
            const pass_totals& t = f.totals[i];
            out += "<tr><td>" + escaped(p.label) + "</td><td>" + escaped(p.build) + "</td><td>" +
                   escaped(p.recorded_at) + "</td><td>" + std::to_string(t.runs) + "</td><td>" +
                   std::to_string(t.failing) + "</td><td>" + std::to_string(t.newly_failing) +
                   "</td><td>" + std::to_string(t.fixed) + "</td></tr>\n";
        }
        out += "</table>\n<h2>Failing runs per pass</h2>\n" + plot(v, f);
        out +=
            "<h2 id=\"regressions\">Regressions in '" + escaped(v.passes.back().label) + "'</h2>\n";
        out += f.regressions.empty() ? "<p>No run fails.</p>\n" : "<ul>\n";
        for (const regression& r : f.regressions) {
            // The line is built with names as they are and escaped once here, which covers its
            // fixed words and the source file too.
            out += "<li>" + escaped(regression_line(v, r, as_is)) + "</li>\n";
        }
        out += f.regressions.empty() ? "" : "</ul>\n";
        if (v.pass_count() >= 2) {
            out += "<h2 id=\"changed\">Changed between '" +
                   escaped(v.passes[v.pass_count() - 2].label) + "' and '" +
                   escaped(v.passes.back().label) + "'</h2>\n";
            // The changes are the same text the other forms print; escaping and the pre element
            // keep its lines and characters as they are.
            out += changes.empty() ? "<p>Nothing changed.</p>\n"
                                   : "<pre>" + escaped(changes) + "</pre>\n";
        }
        out += "<h2 id=\"unstable\">Unstable runs</h2>\n";
        out += f.unstable.empty() ? "<p>No run changed " + std::to_string(k_unstable_changes) +
                                        " times or more.</p>\n"
                                  : "<ul>\n";
        for (const std::size_t run : f.unstable) {
            out += "<li>" + escaped(v.run_names[run]) + " (" + escaped(sourcefile_of(v, run)) +
                   "): " + std::to_string(f.changes[run]) + " changes</li>\n";
        }
        out += f.unstable.empty() ? "" : "</ul>\n";
        out +=
            "<h2>Runs that failed or changed</h2>\n<p class=\"legend\">"
            "<span class=\"swatch passed\"></span>passed <span class=\"swatch failed\"></span>"
            "failed <span class=\"swatch changed\"></span>changed (linked to the snapshot "
            "where the pass kept one) <span class=\"swatch missing\"></span>missing</p>\n";
        // The buffered part must go out before grid() writes straight to the same file, or the
        // table would come before the head of the page.
        std::fwrite(out.data(), 1, out.size(), file);
        grid(v, f, file);
        std::fputs("</body>\n</html>\n", file);
    }

    const report_options& options_;
    database& db_;
    bool page_;
    status& failed_;
};

}  // namespace

// The status passed in is where the caller finds the outcome after end(). It must hold success
// beforehand for a report to be written.
std::unique_ptr<report_writer> make_history_writer(const report_options& options, database& db,
                                                   history_form form, status& failed) {
    return std::make_unique<history_writer>(options, db, form, failed);
}

}  // namespace history
