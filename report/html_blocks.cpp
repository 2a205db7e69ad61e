/*
 * Turns captured texts, pairs of texts, a run's variant and the outcome of its reruns into pieces
 * of HTML, returned as strings for a caller to join into a page. The functions share no state and
 * can be called in any order. Both diffs split their texts into lines and walk the steps found
 * between them, and both must handle getting no steps at all: one then shows the two texts whole,
 * the other returns nothing. Text taken from runs is escaped before it enters the mark-up.
 */
#include "report/html_blocks.hpp"

#include <algorithm>
#include <vector>

#include "common/strings.hpp"
#include "report/html_text.hpp"
#include "report/line_diff.hpp"
#include "results/reruns.hpp"

namespace {

// Texts longer than this are folded, to be opened with a click.
constexpr std::size_t k_fold_bytes = 2000;
// Passing either limit is enough to fold: 2001 bytes on a single line fold, and so do 21 short
// lines that each end in a newline.
constexpr std::size_t k_fold_lines = 20;
}  // namespace

// `title` goes into the mark-up as it is, so callers must pass words that need no escaping; `t` is
// escaped here. An absent text and an empty one both give an empty string, which can be appended
// without a check.
std::string text_block(const char* title, const text& t) {
    if (!t || t->empty()) {
        return "";
    }
    // Newlines are counted, so a last line without one is left out: "a\nb" counts as 1.
    const std::size_t lines = static_cast<std::size_t>(std::count(t->begin(), t->end(), '\n'));
    const std::string body = "<pre>" + escaped(*t) + "</pre>";
    // The size tested is that of the raw text, so characters that grow when escaped do not push a
    // text over the limit.
    if (t->size() <= k_fold_bytes && lines <= k_fold_lines) {
        return "<div class=\"text\"><h4>" + std::string(title) + "</h4>" + body + "</div>\n";
    }
    return "<details class=\"text\"><summary>" + std::string(title) + " (" +
           std::to_string(t->size()) + " bytes, " + std::to_string(lines) + " lines)</summary>" +
           body + "</details>\n";
}

// An absent text is compared as an empty one.
std::string line_diff(const text& old_text, const text& new_text) {
    const std::vector<std::string> a = lines_of(old_text.value_or(""));
    const std::vector<std::string> b = lines_of(new_text.value_or(""));
    const std::optional<std::vector<line_step>> steps = line_steps(a, b);
    // These headings are fixed, so the function suits standard error and no other pair of texts. A
    // side that is absent or empty drops out, heading included.
    if (!steps) {
        return text_block("standard error before", old_text) +
               text_block("standard error now", new_text);
    }
    std::string out = "<pre class=\"diff\">";
    for (const line_step& step : *steps) {
        switch (step.what) {
            case line_step::kind::same:
                // `step.line` indexes `a` for same and removed lines but `b` for added ones. The
                // two spaces keep unchanged text level with the text after "+ " and "- ".
                out += "<span class=\"same\">  " + escaped(a[step.line]) + "</span>\n";
                break;
            case line_step::kind::added:
                out += "<ins>+ " + escaped(b[step.line]) + "</ins>\n";
                break;
            case line_step::kind::removed:
                out += "<del>- " + escaped(a[step.line]) + "</del>\n";
                break;
        }
    }
    return out + "</pre>\n";
}

std::optional<std::string> differing_lines(const std::string& shared, const std::string& own) {
    const std::vector<std::string> a = lines_of(shared);
    const std::vector<std::string> b = lines_of(own);
    const std::optional<std::vector<line_step>> steps = line_steps(a, b);
    if (!steps) {
        return std::nullopt;
    }
    std::string out;
    std::size_t differing = 0;
    // Lines of `own` passed so far, so a stretch starts at the next one. Removed lines are not in
    // `own` and must not move it. Lines missing from the end of `own` are headed by the number
    // after its last line.
    std::size_t own_line = 0;  // of `own`, from 1
    bool in_stretch = false;
    for (const line_step& step : *steps) {
        if (step.what == line_step::kind::same) {
            ++own_line;
            in_stretch = false;
            continue;
        }
        if (!in_stretch) {
            out += "<span class=\"same\">at line " + std::to_string(own_line + 1) + ":</span>\n";
            in_stretch = true;
        }
        if (step.what == line_step::kind::added) {
            ++own_line;
            // The extra 1 counts the line's end, so even an empty line that differs weighs
            // something. A replaced line weighs twice, as removed and as added.
            differing += b[step.line].size() + 1;
            out += "<ins>+ " + escaped(b[step.line]) + "</ins>\n";
        } else {
            differing += a[step.line].size() + 1;
            out += "<del>- " + escaped(a[step.line]) + "</del>\n";
        }
    }
    // The differing bytes must stay under half of `own`: of 100 bytes, 49 pass and 50 do not. An
    // empty `own` gives none, as 0 >= 0, while two equal texts that are not empty give an empty
    // block.
    if (2 * differing >= own.size()) {
        return std::nullopt;
    }
    return "<pre class=\"diff\">" + out + "</pre>";
}

std::string parts_text(const variant_parts& parts) {
    const std::string spelled = spelled_variant_text(parts);
    return spelled.empty() ? "" : "<p class=\"parts\">" + escaped(spelled) + "</p>";
}

// Sections and entries out of view are laid out only when they come into view, so that a
// page of a whole pass opens in seconds.
const char* const k_html_report_style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
section, article { content-visibility: auto; contain-intrinsic-size: auto 8em; }
h1 { font-size: 1.5em; } h2 { border-bottom: 2px solid #888; margin-top: 2em; }
table.summary { border-collapse: collapse; } table.summary td, table.summary th {
  border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
article { border: 1px solid #ccc; border-radius: 4px; margin: 1em 0; padding: 0.5em 1em; }
article h3 { margin: 0.2em 0; font-family: monospace; }
.finding { color: #a00; font-weight: bold; } .note { color: #666; font-style: italic; }
.counts { color: #444; }
pre { background: #f6f6f6; padding: 0.5em; overflow-x: auto; white-space: pre-wrap; }
ins { background: #dfd; text-decoration: none; } del { background: #fdd; text-decoration: none; }
h3 small { font-family: sans-serif; font-weight: normal; color: #666; }
.parts { margin: 0.2em 0; } .snapshots { display: flex; gap: 1em; flex-wrap: wrap; } .snapshots figure { margin: 0; }
.snapshots img { image-rendering: pixelated; min-width: 160px; border: 1px solid #999; }
.alike { border-left: 4px solid #c00; padding-left: 0.8em; margin: 1em 0; content-visibility: auto; contain-intrinsic-size: auto 12em; }
.alike ul { columns: 20em; font-family: monospace; padding-left: 1.2em; } .alike li small { color: #666; font-family: sans-serif; }
.alike li details { display: inline; } .alike li pre { margin: 0.2em 0 0.4em; white-space: pre-wrap; }
table.changes td { overflow-wrap: anywhere; } table.changes small { color: #666; }
@media (max-width: 700px) {
  body { margin: 0.6em; } article { padding: 0.4em 0.5em; }
  table.changes, table.changes tbody, table.changes tr, table.changes td, table.changes th { display: block; border: none; }
  table.changes tr:first-child { display: none; } table.changes tr { border-top: 1px solid #bbb; padding: 0.2em 0; }
  table.changes td, table.changes th { padding: 0.1em 0; }
  table.changes td[data-label]::before { content: attr(data-label) ": "; color: #555; }
  .alike ul { columns: auto; }
}
)";

std::string reruns_text(const std::string& folder, const result_record& record,
                        const judging& rules) {
    const std::vector<result_record> reruns =
        read_reruns(folder, run_name_of(record.file_name), record_reading::plain);
    if (reruns.empty()) {
        return "";
    }
    const bool failing = judge_record(record, rules).failing;
    std::string gave;
    bool flaky = false;
    for (const result_record& r : reruns) {
        const bool again = judge_record(r, rules).failing;
        // One rerun that differs from the first run's verdict is enough, and later ones cannot
        // undo it. A failed run with reruns that passed and failed reads "run again 2 times:
        // passed, failed" and is marked flaky. Reruns that agree with each other but not with the
        // first run count too.
        flaky = flaky || again != failing;
        gave += (gave.empty() ? "" : ", ") + std::string(again ? "failed" : "passed");
    }
    return "<p class=\"reruns\">run again " + std::to_string(reruns.size()) +
           (reruns.size() == 1 ? " time: " : " times: ") + gave +
           (flaky ? " &mdash; flaky on this build" : "") + "</p>";
}
