/*
 * Ties the keys a report section may hold to the members of report_settings and draws conclusions
 * from settings already filled in. A table row joins a key, the member it fills, a group and the
 * manual's text, with a permitted range or a wording of the default where there is one. The
 * functions after the table change neither settings nor folder: one condenses the judging switches
 * into rules, the others hand back a ready message or the loaded figures. They print nothing, so
 * the caller decides where a message goes. The section has to be read before the rules or the
 * report type mean anything.
 */
#include "report/report_settings.hpp"

#include <cstdio>
#include <vector>

namespace {

using namespace report_setting;

// The texts are raw strings in roff mark-up, so backslashes stand as they are; a closing
// parenthesis followed directly by a double quote would end a text early. In report_type's text
// the lines that begin with a dot are roff requests and must stay at the start of their line. The
// fifth value is a range or std::nullopt, which is needed as a placeholder when a sixth, the
// default's wording, follows. Bounds are written twice where the text names them: change_percent
// has a whole_range from 1 to 1000 and says "1 to 1000", so both change together.
const setting<report_settings> k_schema[] = {
    {"xml_folder", &report_settings::xml_folder, k_report,
     R"(Folder that holds the result documents to report on; only its top level is read, and only plain files whose names hold \(lq.xml\(rq, but not the runner's own files beside the documents: \(lqlistxml.xml\(rq, \(lqxpath_results.xml\(rq and the software listings \(lq\fImachine\fR_listsoftware.xml\(rq.)"},
    {"output_file", &report_settings::output_file, k_report,
     R"(Path of the report file; written under a temporary name and renamed into place once complete.)"},
    {"print_stderr", &report_settings::print_stderr, k_judging,
     R"(Every result with a standard error text is reported, with that text.)"},
    {"dokuwiki_format", &report_settings::dokuwiki_format, k_report,
     R"(Entries are written as DokuWiki mark-up instead of plain lines.)"},
    {"ignore_exitcode_4", &report_settings::ignore_exitcode_4, k_judging,
     R"(The exit code 4 does not count as a failure.)"},
    {"show_memleaks", &report_settings::show_memleaks, k_judging,
     R"(Results whose standard error holds the memory-leak warning are reported.)"},
    {"show_clipped", &report_settings::show_clipped, k_judging,
     R"(Results whose standard output reports clipped sound samples are reported.)"},
    {"group_data", &report_settings::group_data, k_report,
     R"(Documents are reported grouped by their source file, the groups in the order their source files were first met.)"},
    {"report_type", &report_settings::report_type, k_report,
     R"(The report:
.RS
.IP 0 3
(and every value not named here) the error report, plain or with \fBdokuwiki_format\fR;
.IP 1 3
the comparison report with \fBcompare_folder\fR;
.IP 2 3
the HTML report: the error report, or with \fBcompare_folder\fR the comparison, with the snapshots side by side and their difference; captured texts that several runs have stand once, linked from each run, and a text one run alone has that is mostly such a text stands as a link to it and the lines where it differs. In the error report the runs that failed alike (see \fBGROUPS\fR: the same findings and exit code, and the last line of standard error, else standard output, that is not blank, in the shape of its failure) are one entry before the source files' sections, the most runs first: its first run as it would stand alone, then the others by name, each of their texts a link where several runs have it, else on a click the lines the runs above lack; a run that failed in a way of its own stands in its source file's section. Where the runner's figures file is in \fBxml_folder\fR (see \fBFIGURES\fR) each entry shows its wall time, processor time and peak memory (in a comparison the earlier pass's beside this one's), and the summary the pass's totals and the 20 runs that took longest;
.IP 3 3
JUnit XML; with the runner's figures every \fBtestcase\fR has the attribute \fBtime\fR, the wall time of its document's runs in seconds, and every \fBtestsuite\fR and the root the sum of theirs;
.IP 4 3
the history report of the latest \fBhistory_passes\fR passes in \fBdatabase\fR, plain or with \fBdokuwiki_format\fR. It opens with the latest pass's news in one line, which sorts every run of the pass into one place and says how they add up to its runs: newly failing, fixed, changed (the same outcome, other compared values), known (see \fBKNOWN ISSUES\fR), unstable, failing since an earlier pass, never passed in the recorded history, passing; then its failing runs and those of the pass before that it lacks. The first recorded pass has nothing before it: nothing in it is newly failing, fixed or changed, in the news, the table and the plots. A run that changed (its outcome or its compared values) in \fBunstable_changes\fR or more of the latest \fBunstable_passes\fR passes is unstable: it is named on a news line of its own, \(lqunstable: 3 runs, each changed in 5 or more of the last 10 passes\(rq, and in no other place of the news, nor among the regressions; but a run that begins to fail (it failed in none of the covered passes before), or fails in a shape it never had in them, is tonight's news whatever its earlier changes. Then the newly failing runs, the changed runs and the fixed ones, the first two grouped (see \fBGROUPS\fR), each group with up to 20 of its runs named; the known runs, by issue with its note; the unstable runs with how often each changed; the runs failing since an earlier pass and those that never passed, folded into one line per finding, which names its runs when it holds 10 or fewer. Where the passes were recorded with the runner's figures, the runs whose processor time or peak memory changed in the latest pass follow (see \fBFIGURES\fR), and after them, one line for each pass where such a change began, those still changed since an earlier pass with their list. Then per pass its label, build, time recorded, runs, failing runs, newly failing runs and fixed ones, and with figures the processor and wall time of its runs together; the regressions, the runs failing in the latest pass that passed in the recorded history, one line for each pass their failing began in and pass they last passed in (looked for in the whole history) with their count and runs; and the changes between the last two passes, a line per run and property with its variant spelled out (and runs \(lqmissing from\(rq the latest or \(lqnew in\(rq it). A run fails exactly when the error report would list it; it is newly failing when it fails and did not fail when it was last seen (a pass that misses a run changes nothing of it), and fixed when it passes and failed when last seen;
.IP 5 3
the history page: the same as one HTML file with one small script of its own that loads nothing. Folded lines open on a click into their runs; the change table shows a changed snapshot's two pictures side by side with their difference where both passes keep their run folders; over an axis of the passes one plot shows the failing runs per pass (on a scale from near their least to their most, so that a change of a few runs shows beside thousands), another the newly failing and fixed ones on a scale of their own that shows ten beside ten thousand; a device and the chip named after it in the very same machines are one suspect; a grid shows the runs whose outcome or compared values changed in the covered passes, tonight's news first (newly failing, fixed, changed, unstable, then the known runs, then the others by name), and a row per folded cause in the same columns, with a filter box that shows only the runs whose name, source file, findings or machine's components hold every word typed (a run that began or ceased to fail shows that alone, so a run fixed tonight is drawn passed; a diamond marks a cell whose values changed while its outcome stayed, linked to the pass's stored snapshot where it is still there); and each run named links to its own history, every covered pass with its outcome, exit code, findings, processor time, peak memory and snapshot (passes with the same outcome as one line, their figures as a range, but for the runs that got slower or faster, whose passes stand one by one), under a small plot of its processor time over the covered passes where they have figures. With figures a third plot shows the processor and wall time of each pass's runs. The regressions stand one line per range of passes with their count, their runs on a click.
.IP 6 3
the bisection of the latest pass's new groups in \fBdatabase\fR to their first bad commits (see \fBBISECT\fR); the report tells each group's answer and where its log is.
.IP 7 3
no report: the history of \fBdatabase\fR served to browsers at \fBserve_address\fR until SIGINT or SIGTERM, its forms writing with \fBserve_token_file\fR.
.RE
.IP
For 4, 5, 6 and 7 \fBxml_folder\fR may be left out: the report is read from the database alone.)"},
    {"compare_folder", &report_settings::compare_folder, k_report,
     R"(Folder of the second set of result documents for the comparison report.)"},
    {"print_stdout", &report_settings::print_stdout, k_judging,
     R"(Every result with a standard output text is reported, with that text.)"},
    {"serve_address", &report_settings::serve_address, k_history,
     R"(Where report_type 7 serves the history of \fBdatabase\fR, \fIHOST\fB:\fIPORT\fR: the news of any pass, the runs of a pass paged and filtered, each run's and each group's history over every pass, two passes compared, each page with a JSON twin under \fI/api/\fR. It serves until SIGINT or SIGTERM.)",
     std::nullopt, R"(default 127.0.0.1:8080)"},
    {"serve_token_file", &report_settings::serve_token_file, k_history,
     R"(A file whose first line is the token (16 characters or more) that lets the served history's forms mark a failure known, take a mark back or mark a slower run's alarm noise or accepted; a file others may read (not mode 0600) is refused. Without it the server only reads.)"},
    {"compare_build_label", &report_settings::compare_build_label, k_report,
     R"(The build of the pass in \fBcompare_folder\fR, as the HTML comparison names it beside \fBbuild_label\fR, the build of \fBxml_folder\fR's pass (such as their revisions, as the history calls them).)",
     std::nullopt, R"(default the \fBbuild\fR attribute of the listing in \fIcompare_folder\fR)"},
    {"junit_new_only", &report_settings::junit_new_only, k_report,
     R"(With 1 and \fBcompare_folder\fR, JUnit (report_type 3) fails only what is new against that folder: a run that fails as its namesake there did, with nothing differing, is a skipped test whose message says so, so that a night's red tests are its news.)"},
    {"database", &report_settings::database, k_history,
     R"(The results history: the path of an SQLite file, made when it is missing; or a PostgreSQL connection URI that begins with \(lqpostgresql://\(rq or \(lqpostgres://\(rq, read by libpq, so that the PG* environment variables and \fI~/.pgpass\fR apply. A password is best kept in \fI~/.pgpass\fR; one in the URI is never printed. When set, the pass in \fBxml_folder\fR is recorded before the report is written.)"},
    {"pass_label", &report_settings::pass_label, k_history,
     R"(The name the pass is recorded under, at most 1,000 bytes (a longer one is refused before anything is written). A pass recorded again under its label has its runs replaced; it keeps its place among the passes and the time of its first recording, so the latest pass stays the latest.)",
     std::nullopt, R"(default the last name of \fBxml_folder\fR)"},
    {"build_label", &report_settings::build_label, k_history,
     R"(The emulator build the pass tested.)", std::nullopt,
     R"(default the \fBbuild\fR attribute of the listing's root in \fIxml_folder/listxml.xml\fR, else the pass label)"},
    {"history_passes", &report_settings::history_passes, k_history,
     R"(How many of the latest recorded passes the history report and page cover. A value that is no whole number of at least 1 is refused, and no report is written.)",
     whole_range{1, 1000000, "passes"}},
    {"change_percent", &report_settings::change_percent, k_history,
     R"(How far, in percent of its earlier level, a run's processor time or peak memory must have moved for the history to name it as slower, larger, faster or smaller (see \fBFIGURES\fR); 1 to 1000.)",
     whole_range{1, 1000, "percent"}},
    {"least_time_change_ms", &report_settings::least_time_change_ms, k_history,
     R"(The least change of a run's processor time, in milliseconds, that the history names; 0 to 100000000.)",
     whole_range{0, 100000000, "milliseconds"}},
    {"least_memory_change_kib", &report_settings::least_memory_change_kib, k_history,
     R"(The least change of a run's peak memory, in KiB, that the history names; 0 to 100000000.)",
     whole_range{0, 100000000, "KiB"}},
    {"build_revision", &report_settings::build_revision, k_history, R"(The git revision of the build of the pass recorded, for the bisect commands of the history. A build label that is a commit hash (7 to 40 hexadecimal digits) or ends in one as \fBgit describe\fR writes it (\(lqv0.262-14-g1a2b3c4\(rq, \(lq-dirty\(rq after it allowed) names its own.)",
     std::nullopt, R"(default the revision the build label names)"},
    {"unstable_changes", &report_settings::unstable_changes, k_history,
     R"(In how many of the latest \fBunstable_passes\fR covered passes a run's outcome or compared values must have changed for the history to call it unstable and keep its changes out of the news; 1 to 1000000, else refused with its name.)",
     whole_range{1, 1000000, "changes"}},
    {"unstable_passes", &report_settings::unstable_passes, k_history,
     R"(How many of the latest covered passes a run's changes are counted in for \fBunstable_changes\fR: a run that broke twice in a year is no flake; 2 to 1000000, else refused with its name.)",
     whole_range{2, 1000000, "passes"}},
    {"known_issues", &report_settings::known_issues, k_history,
     R"(A file of the breakages already known (see \fBKNOWN ISSUES\fR); the runs of the news that it names are told apart, with its note. A file that cannot be read or is not of that form is refused with its name, and no report is written.)"},
    {"commit_url", &report_settings::commit_url, k_history,
     R"(Where a revision's page is, a pattern with one \fB%s\fR for the commit hash (\fI"https://git.example/emu/commit/%s"\fR): on the history page every revision, the builds that name one and the first bad commits, links there. A \fB%\fR that is not \fB%s\fR is written \fB%%\fR; a pattern of another form is refused with its name.)"},
    {"compare_url", &report_settings::compare_url, k_history,
     R"(Where what changed between two revisions is shown, a pattern with two \fB%s\fR, the good revision and the bad one (\fI"https://git.example/emu/compare/%s...%s"\fR): on the history page the builds a group is to be bisected between link there.)"},
    {"dated_label", &report_settings::dated_label, k_history,
     R"(With 1 the label is followed by the local date of the recording, \fI"tonight 2026-12-25"\fR: a folder the runner fills every night under one name is kept as a pass of its own each night, while a pass recorded again on the same day replaces that day's.)"},
    {"bisect_repository", &report_settings::bisect_repository, k_bisect,
     R"(The emulator's git repository. It is never changed: each bisection works in a worktree of its own in a scratch folder under \fB$TMPDIR\fR (else \fI/tmp\fR; set it where the emulator's build has room), removed afterwards.)",
     std::nullopt, R"(no default; needed for report_type 6)"},
    {"bisect_build_command", &report_settings::bisect_build_command, k_bisect,
     R"(The build, run by \fI/bin/sh -c\fR in the worktree at each revision; a build that fails or takes longer than \fBbisect_build_seconds\fR skips the revision.)",
     std::nullopt, R"(no default; needed for report_type 6)"},
    {"bisect_emulator", &report_settings::bisect_emulator, k_bisect,
     R"(The built emulator's path in the worktree.)", std::nullopt,
     R"(no default; needed for report_type 6)"},
    {"bisect_runner", &report_settings::bisect_runner, k_bisect,
     R"(The runner that runs each step.)", std::nullopt,
     R"(default the \fBvantrel\fR beside \fBbrevlin\fR, else the first on the search path)"},
    {"bisect_build_seconds", &report_settings::bisect_build_seconds, k_bisect,
     R"(The limit of a build, 1 to 604800.)", whole_range{1, 604800, "seconds"}},
    {"bisect_run_seconds", &report_settings::bisect_run_seconds, k_bisect,
     R"(The limit of a step's run, 1 to 604800.)", whole_range{1, 604800, "seconds"}},
    {"bisect_total_seconds", &report_settings::bisect_total_seconds, k_bisect,
     R"(The time of all the bisections of one report, 1 to 604800; a bisection still going at the end is told \(lqstopped\(rq.)",
     whole_range{1, 604800, "seconds"}},
    {"bisect_groups", &report_settings::bisect_groups, k_bisect,
     R"(How many groups one report bisects, the largest first, newly failing before changed; 1 to 1000.)",
     whole_range{1, 1000, "groups"}},
};

}  // namespace

// The table has internal linkage, and this function hands it out. It lives as long as the program,
// so a schema that refers to its rows stays valid after the return. The array takes its length
// from its initialisers, and a new row needs no count changed here. Rows with a range cover whole
// numbers such as history_passes, from 1 to 1000000; report_type has none, so its row sets no
// limit, and a number without a report is left to unknown_report_type.
settings_schema<report_settings> report_settings_schema() {
    return k_schema;
}

// Gathers the five settings of the judging group into the rules that decide which results are
// reported. The values are taken at the time of the call, so a setting changed later does not
// reach rules already handed out. A switch added to the table's judging group also has to be added
// here, or it is read from the section and has no say in these rules.
judging report_settings::judging_rules() const {
    // The values are matched by position, not by name: exit code 4, memory leaks, clipped sound,
    // standard output, standard error. All five are bool, so two swapped ones would still compile;
    // with the last two exchanged, print_stdout would list results for their standard error text.
    // The table's order is different, with print_stderr first in its group, and cannot be copied
    // here. The casts are spelled out because braces refuse a narrowing conversion such as one
    // from an integer to bool.
    return {static_cast<bool>(ignore_exitcode_4), static_cast<bool>(show_memleaks),
            static_cast<bool>(show_clipped), static_cast<bool>(print_stdout),
            static_cast<bool>(print_stderr)};
}

// Gives the warning for a report_type that no row of k_report_types carries, or nothing when the
// number is known. An unknown number is not a failure: the settings stay untouched and the text
// announces that the error report is written, as the manual's text for report_type 0 says of every
// value not named. That promise is kept by whatever picks the kind of report, so a change of the
// fallback there must change this sentence too.
std::optional<std::string> unknown_report_type(const report_settings& settings,
                                               const std::string& section) {
    // The number is looked up row by row instead of being compared with a highest one, so a gap in
    // the numbering would be noticed, and a report type added as a row is known at once.
    for (const report_type_row& row : k_report_types) {
        if (row.number == settings.report_type) {
            return std::nullopt;
        }
    }
    // Takes the number of the last row for the highest, which needs a table that is not empty and
    // has its rows in rising order. The message also says that the numbers begin at 0 and run
    // without gaps. With rows 0 to 7 it reads "0 to 7"; were a row 12 put after them it would read
    // "0 to 12" although 8 is still unknown, and a row 3 put last would make it "0 to 3".
    const int last = std::end(k_report_types)[-1].number;
    // The section is named because brevlin.xml can hold several, and the number alone would not
    // show which one to correct. With 7 as the last number, report_type 9 in a section nightly
    // gives: unknown report_type '9' in section 'nightly' of 'brevlin.xml' (the report types are 0
    // to 7): the error report is written.
    return "unknown report_type '" + std::to_string(settings.report_type) + "' in section '" +
           section + "' of 'brevlin.xml' (the report types are 0 to " + std::to_string(last) +
           "): the error report is written";
}

// Loads the runner's figures of one folder and puts the folder's name into the reason when that
// fails, which matters in a comparison, where two folders are involved. The wording is the same as
// that of the loading step in write_report, but here it is returned as a failure and not printed.
// The folder comes as a plain string, so a caller with an optional setting has to make sure it is
// set before dereferencing it.
expected<figures_by_document> report_figures(const std::string& folder) {
    expected<figures_by_document> read = read_folder_figures(folder);
    if (!read) {
        // The inner reason follows the colon unchanged: for a folder out and the reason "no
        // access" the caller gets: could not read the figures of 'out': no access. The result is a
        // new failure, and only the text of the first one is carried on.
        return fail("could not read the figures of '" + folder + "': " + read.error());
    }
    // Returning the local variable by name lets it be moved or built in place, so the figures of a
    // large pass are not copied. An empty table is passed on as a success like any other; only a
    // failed reading is reworded.
    return read;
}
