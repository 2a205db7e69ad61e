#pragma once

// The one outcome model of the kit: what counts as a finding in a result and so as a failing
// run (by the judging settings), what a run's compared values come to, and how a run moved
// from one outcome to the next. Every report that says "failing", "newly failing", "fixed",
// "changed" or "the same" says it by these rules.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/fingerprint.hpp"
#include "results/result_record.hpp"

// The settings that decide what is a finding, as the report builder reads them.
struct judging {
    bool ignore_exitcode_4 = false;  // an exit code of 4 is no failure
    bool show_memleaks = false;      // the memory-leak warning is a finding
    bool show_clipped = false;       // clipped sound samples are a finding
    bool print_stdout = false;       // any standard output is a finding
    bool print_stderr = false;       // any standard error is a finding
};

// Each judging setting by the name both programs' settings files give it, in their order.
struct judging_rule {
    const char* name;
    bool judging::*on;
};
inline constexpr judging_rule k_judging_rules[] = {
    {"ignore_exitcode_4", &judging::ignore_exitcode_4}, {"show_memleaks", &judging::show_memleaks},
    {"show_clipped", &judging::show_clipped},           {"print_stdout", &judging::print_stdout},
    {"print_stderr", &judging::print_stderr},
};
inline bool operator==(const judging& a, const judging& b) {
    for (const judging_rule& rule : k_judging_rules) {
        if (a.*rule.on != b.*rule.on) {
            return false;
        }
    }
    return true;
}

// What the error report finds in one result.
struct findings {
    bool exit_failure = false;
    bool memory_leak = false;
    bool clipped = false;
    bool reset_scope = false;
    bool output_wanted = false;
    bool errors_wanted = false;
    text timed_out;  // the time limit, when the run was ended at it

    bool any() const {
        return exit_failure || memory_leak || clipped || reset_scope || output_wanted ||
               errors_wanted || timed_out.has_value();
    }
};
findings judge(const result_entry& result, const judging& rules);
// What a result would find by every rule: its findings whatever the judging settings say,
// kept beside them so that a result can be judged again by other settings.
findings facts_of(const result_entry& result);
// The findings of a result whose facts those are, by the settings; `exitcode` is its.
findings judged_by(const findings& facts, const text& exitcode, const judging& rules);

// The findings as the history keeps them: their names, in a fixed order, set apart by
// blanks ("exit_failure timed_out").
std::string stored_findings(const findings& f);
// The findings of those names, back: a name the list does not know finds nothing; the time
// limit of a time-out is `timeout`. True in `unreadable` when the list names the document
// as one that does not parse.
findings findings_of_stored(std::string_view stored, const text& timeout, bool* unreadable);

// The findings of one result in words, each kind of them once, in one order: with their
// values, "exit code 3, timed out after 30 seconds, memory leak, clipped samples, reset
// scope, standard output, standard error"; or as kinds alone ("exit code", "time-out"),
// each its own word. `exitcode` is the result's, shown with its finding.
std::vector<std::string> finding_kinds(const findings& f);
std::string finding_words(const findings& f, const text& exitcode);
// Adds to `words` the words of `more` that it lacks, each after ", ".
void add_words(std::string& words, const std::string& more);
// What the history keeps of a document that does not parse, in place of its findings, and
// how it is said.
inline constexpr std::string_view k_unreadable_finding = "unreadable";
inline constexpr std::string_view k_unreadable_words = "the document does not parse";

// The fingerprint of a record's compared values (result_schema::k_compared), the standard
// error by its text digest as the history stores texts: two records have the same
// fingerprint exactly when compare_records finds no difference between them.
fingerprint_value compared_fingerprint(const result_record& record);

// A run's outcome as every report judges it: failing when any of its results has a
// finding, and its compared values. A document that does not parse is an outcome of its own:
// failing, with values no document that parses has.
struct judged_outcome {
    bool failing = false;
    bool unreadable = false;
    fingerprint_value compared;
};
judged_outcome judge_record(const result_record& record, const judging& rules);
// The same with each result's findings, in the order of the results.
struct judged_results {
    std::vector<findings> each;
    judged_outcome outcome;
};
judged_results judge_results(const result_record& record, const judging& rules);
// True when the two outcomes' compared values are the same, however each was judged.
inline bool same_values(const judged_outcome& a, const judged_outcome& b) {
    return a.compared == b.compared;
}
judged_outcome unreadable_outcome();

// How a run moved from one outcome to the next:
//   newly_failing  it fails now and did not before (or was not there before);
//   fixed          it failed before and passes now;
//   changed        it fails, or passes, as before, with other compared values;
//   same           it fails, or passes, as before, with the same compared values;
//   added          it passes now and was not there before;
//   missing        it was there before and is not now.
enum class run_change { same, newly_failing, fixed, changed, added, missing };
run_change classify(const judged_outcome* before, const judged_outcome* now);

// The words of a change: "newly failing", "fixed", ...
const char* change_words(run_change change);
