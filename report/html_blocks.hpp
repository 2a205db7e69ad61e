#pragma once

// The pieces of the HTML report's mark-up that stand alone: its style, a captured text as a
// block (folded when long), two texts as a line diff, a text set against one that several
// runs have, a run's variant in words, what its reruns gave.

#include <optional>
#include <string>

#include "common/variant_parts.hpp"
#include "results/outcome.hpp"
#include "results/result_record.hpp"

extern const char* const k_html_report_style;

// A captured text: shown as it is when short, folded behind its heading when long.
std::string text_block(const char* title, const text& t);
// The two texts as a line diff: lines removed marked "-", lines added "+".
std::string line_diff(const text& old_text, const text& new_text);
// A text one run alone has, set against a text that several runs have: the lines where
// they differ, each stretch headed by where it is, when they are few; none when the text
// is not mostly the other one.
std::optional<std::string> differing_lines(const std::string& shared, const std::string& own);
// The run's variant spelled out, as a paragraph; nothing for a plain run.
std::string parts_text(const variant_parts& parts);
// What the runner's reruns of the run in `folder` gave, as a paragraph beside it; nothing
// for a run that was not run again.
std::string reruns_text(const std::string& folder, const result_record& record,
                        const judging& rules);
