#pragma once

// The words of the history, shared by its text forms and its page: how a pass, a run, a
// group, a suspect and a change are said. Each takes how its form writes names (`name_form`):
// the page as they are (its own escaping follows), the text forms on their one line and, in
// DokuWiki, never as mark-up.

#include <string>
#include <string_view>
#include <vector>

#include "history/history_facts.hpp"

namespace history {

using name_form = std::string (*)(std::string_view text);

// Names as they are, for the page, which escapes what it writes itself.
std::string as_is(std::string_view text);

// A count with its thousands set apart: "39,204".
std::string count_words(std::size_t count);
// "1 run", "39,204 runs".
std::string runs_words(std::size_t count);
// "1 pass", "1,200 passes".
std::string passes_count_words(std::size_t count);

std::string sourcefile_of(const history_view& v, std::size_t run);
// "flaky (flaky.c)".
std::string run_words(const history_view& v, std::size_t run, name_form name);
// "'p5' (build b5)".
std::string pass_words(const pass_info& p, name_form name);
// "N runs, F failing, X newly failing, Y fixed".
std::string totals_words(const pass_totals& t);
// The same for the latest pass, with what of it the news tells apart: "2 newly failing (1
// known, 1 unstable), 1 fixed (1 unstable)".
std::string latest_totals_words(const pass_totals& t, const pass_sorting& s);
// " (1 known, 1 unstable, 1 flaky)"; nothing when the news tells none apart.
std::string set_apart_words(std::size_t known, std::size_t unstable, std::size_t flaky);
// The latest pass's news in one line: its runs, and how each is sorted into one place of
// the news, which add up to them; its failing runs; those of the pass before it lacks:
// "news of 'p5' (build b5): 5 runs = 1 newly failing + 0 fixed + ... + 2 passing; 3 failing;
// 0 runs of 'p4' missing".
std::string news_words(const history_view& v, const history_facts& f, name_form name);
// "judging changed in 'n2': show_memleaks 0 -> 1"; empty when it did not.
std::string judging_words(const history_view& v, const history_facts& f, name_form name);
// "flaky tonight: 3 runs, each passed and failed on build b5"; empty when none was.
std::string flaky_words(const history_view& v, const history_facts& f, name_form name);
// "flaky (f.c): flaky on 2 of the 6 builds with reruns; first failed, then passed, failed".
// How flaky a run not flaky tonight has been: " (flaky on 2 of the 5 builds with reruns)";
// nothing for a run never found flaky.
std::string flakiness_words(const history_facts& f, std::size_t run);
std::string flaky_run_words(const history_view& v, const history_facts& f, std::size_t run,
                            name_form name);
// "unstable: 3 runs, each changed in 5 or more of 8 passes".
std::string unstable_words(const history_facts& f);
// "flaky (flaky.c): changed in 4 of 5 passes".
std::string unstable_run_words(const history_view& v, const history_facts& f, std::size_t run,
                               name_form name);
// "failing since 'p3' (build b3), last passed in 'p2' (build b2): 300 runs".
std::string range_words(const regression_range& r, name_form name);
// "30 runs: exit code 1 - standard error: "cpu_q: unknown opcode <n>", as "cpu_q: unknown
// opcode ed""; a group of changed runs headed by what changed: "4 runs: png_crc changed".
std::string group_words(const run_group& g, name_form name);
// "builds: last good 'p2' (build b2), first bad 'p3' (build b3)", the good a range when the
// group's runs were last good in different passes.
std::string builds_words(const history_view& v, const build_range& b, name_form name);
// The command that bisects the group's builds, ready to paste in the emulator's checkout,
// from the last good pass to the first bad: git bisect runs, at each revision, the build
// (exit 125, "skip", when it fails) and the runner with the bad pass's own settings on the
// group's first machine, against the good pass's folder; "bisect: git bisect start <bad>
// <good> && git bisect run sh -c '...'", after "bisect mode (report_type 6) or by hand:"
// where the bisect mode is set up. Where a build names no git revision, why there is none.
std::string bisect_words(const history_view& v, const run_group& g, const bisect_hints& hints,
                         name_form name);
// The text as one word of a shell's command line: as it is when it holds nothing the shell
// reads, else in single quotes.
std::string shell_word(std::string_view text);
// "known - https://bugs.example/1234: 10 runs".
std::string known_words(const known_group& k, name_form name);
// "still slower or larger since 'p3' (build b3): 5 runs".
std::string still_words(const history_view& v, const figure_fold& fold, bool slower,
                        name_form name);
// "suspect: device 'cpu_q', in 30 of these 30 machines and 30 of the pass's 65 (46%)".
std::string suspect_words(const suspect& s, name_form name);
// How long a run has failed: "for 12 passes and 11 days, since 'n3' on 2027-01-01", "since
// 'n3' on 2027-01-01" in its first pass; and in short, for the grid: "12 passes, 11 d".
std::string age_words(const failing_age& a, name_form name);
std::string short_age_words(const failing_age& a);
// "exit code 2 - standard error: "cpu: bad opcode": 39,204 runs failing in every covered
// pass, failing for 12 passes and 11 days, since 'n3' on 2027-01-01" ("the oldest failing"
// where they began to fail in different passes).
std::string folded_words(const folded_cause& c, std::string_view what, name_form name);
// The lines of a change table row: "<run> (<source>), <variant>: exitcode 0 -> 1", one per
// property; "...: missing from 'p5'" or "...: new in 'p5'".
std::vector<std::string> change_lines(const history_view& v, const change_row& row, name_form name);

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
// A folded line of this many runs or fewer names them.
inline constexpr std::size_t k_named_fold = 10;

}  // namespace history
