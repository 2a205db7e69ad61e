#pragma once

// The words of the history, shared by its text forms and its page: how a pass, a run, a
// group, a suspect and a change are said. Each takes how its form writes names (`name_form`):
// the page as they are (its own escaping follows), the text forms on their one line and, in
// DokuWiki, never as mark-up.

#include <string>
#include <string_view>
#include <vector>

#include "history_facts.hpp"

namespace history {

using name_form = std::string (*)(std::string_view text);

// Names as they are, for the page, which escapes what it writes itself.
std::string as_is(std::string_view text);

// A count with its thousands set apart: "39,204".
std::string count_words(std::size_t count);
// "1 run", "39,204 runs".
std::string runs_words(std::size_t count);

std::string sourcefile_of(const history_view& v, std::size_t run);
// "flaky (flaky.c)".
std::string run_words(const history_view& v, std::size_t run, name_form name);
// "'p5' (build b5)".
std::string pass_words(const pass_info& p, name_form name);
// "N runs, F failing, X newly failing, Y fixed".
std::string totals_words(const pass_totals& t);
// The latest pass's news in one line: its runs, failing, newly failing, fixed, changed, and
// those failing in every covered pass.
std::string news_words(const history_view& v, const history_facts& f, name_form name);
// "breaks (breaks.c): failing since 'p3' (build b3), last passed in 'p2' (build b2)".
std::string regression_words(const history_view& v, const regression& r, name_form name);
// "30 runs: exit code 1 - standard error: "cpu_q: unknown opcode"".
std::string group_words(const run_group& g, name_form name);
// "suspect: device 'cpu_q', in 30 of these 30 machines and 30 of the pass's 65 (46%)".
std::string suspect_words(const suspect& s, name_form name);
// "exit code 2: 39,204 runs failing in every covered pass".
std::string folded_words(const folded_cause& c, std::string_view what);
// The lines of a change table row: "<run> (<source>), <variant>: exitcode 0 -> 1", one per
// property; "...: missing from 'p5'" or "...: new in 'p5'".
std::vector<std::string> change_lines(const history_view& v, const change_row& row, name_form name);

// The runs of groups, or of folded causes, together.
std::size_t runs_in(const std::vector<run_group>& groups);
std::size_t runs_in(const std::vector<folded_cause>& causes);

// Said where suspects would stand when the latest pass was recorded without its listing.
inline constexpr const char* k_no_listing_words =
    "the latest pass was recorded without a listing of its machines, so no components are "
    "named as suspects";

// "m1 (m.c): processor time 1.92 s, was 1.31 s (+47%) over 12 passes, since 'p8' (build
// b8)"; peak memory in MiB.
std::string figure_change_words(const history_view& v, const figure_change& c, name_form name);
// ", processor time 12.30 s, wall time 15.00 s of 65 runs" for a pass with figures.
std::string pass_time_words(const pass_totals& t);

// How many runs of a group a text form names before "and N more".
inline constexpr std::size_t k_listed_runs = 20;

}  // namespace history
