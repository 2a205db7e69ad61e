#pragma once

// The report builder's settings (the keys of "brevlin.xml") and what every report operation
// is handed.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/config.hpp"
#include "common/expected.hpp"
#include "common/settings_schema.hpp"
#include "results/outcome.hpp"
#include "results/run_figures.hpp"

struct report_settings {
    growable_string xml_folder;
    growable_string output_file;
    flag print_stderr = 0;
    flag dokuwiki_format = 0;
    flag ignore_exitcode_4 = 0;
    flag show_memleaks = 0;
    flag show_clipped = 0;
    flag group_data = 0;
    int report_type = 0;
    growable_string compare_folder;
    flag print_stdout = 0;
    // JUnit against compare_folder: a run that fails as it did there is skipped, not red.
    flag junit_new_only = 0;
    // The build of compare_folder's pass, as a comparison names it.
    growable_string compare_build_label;
    // The served history (report_type 7): where it listens, and the file of the token that
    // lets its forms write.
    growable_string serve_address;
    growable_string serve_token_file;
    // The results history: where passes are recorded, under which names, and how many of
    // the latest the history report covers.
    growable_string database;
    growable_string pass_label;
    growable_string build_label;
    // The label is followed by the local date of the recording: a folder recorded every
    // night under one name keeps each night as a pass of its own each night.
    flag dated_label = 0;
    int history_passes = 30;
    // When the history tells a run's processor time or peak memory changed: by more than
    // this percent, and more than these least changes.
    int change_percent = 25;
    int least_time_change_ms = 50;
    int least_memory_change_kib = 4096;
    // The revision of the pass's build when its label does not name one; how many changes in
    // the covered passes make a run unstable; the file of the breakages already known.
    growable_string build_revision;
    int unstable_changes = 3;
    // In how many of the latest passes those changes are counted.
    int unstable_passes = 10;
    growable_string known_issues;
    // Where a revision's page is, a pattern with %s, and what changed between two, with two.
    growable_string commit_url;
    growable_string compare_url;
    // The bisection of tonight's new groups (report_type 6): the emulator's git repository,
    // the build command run in a worktree of it, the built emulator's path there, the runner
    // that runs a step; an hour a build, ten minutes a run, six hours a night, three groups.
    growable_string bisect_repository;
    growable_string bisect_build_command;
    growable_string bisect_emulator;
    growable_string bisect_runner;
    int bisect_build_seconds = 3600;
    int bisect_run_seconds = 600;
    int bisect_total_seconds = 21600;
    int bisect_groups = 3;

    // The settings that decide what is a finding.
    judging judging_rules() const;
};

// What a setting of the report builder is for, as bits of a schema row's roles:
namespace report_setting {
// which report of which folders;
inline constexpr unsigned k_report = 1;
// what is a finding;
inline constexpr unsigned k_judging = 2;
// the results history: recording, the history's forms;
inline constexpr unsigned k_history = 4;
// the bisection of tonight's new groups.
inline constexpr unsigned k_bisect = 8;
}  // namespace report_setting

// Every setting of the report builder, in the order of the settings file's table.
settings_schema<report_settings> report_settings_schema();

// The report a section writes, by its `report_type`: 1 the comparison, 2 HTML, 3 JUnit,
// 4 the history report, 5 the history page, 6 the bisection; 0, and any other value, the
// error report.
enum class report_kind { errors, compare, html, junit, history, history_page, bisect, serve };

// Each report type's number, kind and words, in the order of their numbers.
struct report_type_row {
    int number;
    report_kind kind;
    const char* words;  // for --help
};
inline constexpr report_type_row k_report_types[] = {
    {0, report_kind::errors, "the error report of xml_folder's result documents (or DokuWiki)"},
    {1, report_kind::compare, "the comparison of xml_folder with compare_folder"},
    {2, report_kind::html, "an HTML page of either, with the snapshots and their difference"},
    {3, report_kind::junit, "JUnit XML for CI systems"},
    {4, report_kind::history, "the history report of the passes recorded in database"},
    {5, report_kind::history_page, "the history page of the same"},
    {6, report_kind::bisect, "the bisection of tonight's new groups to their first bad commits"},
    {7, report_kind::serve, "the history served to a browser at serve_address, until ended"},
};

inline report_kind kind_of(const report_settings& settings) {
    for (const report_type_row& row : k_report_types) {
        if (row.number == settings.report_type) {
            return row.kind;
        }
    }
    return report_kind::errors;
}

// A line that says the section's report type is none of the kit's, so that the error report
// it stands for is not taken for the report meant; none for a report type of the table.
std::optional<std::string> unknown_report_type(const report_settings& settings,
                                               const std::string& section);

// What every report operation is handed: the section's settings as they were read, where
// the report goes, and the count of the documents that did not parse.
// The runner's figures of the folder, for the reports that show them and the recording; a
// failure names the folder.
expected<figures_by_document> report_figures(const std::string& folder);

struct report_options {
    const report_settings& settings;
    std::FILE* out = nullptr;
    // What counts as a finding, by the settings.
    judging judged = settings.judging_rules();
    // Counts the documents that did not parse, each told on standard output.
    int* unreadable = nullptr;
    // True while the documents are recorded into the history as well.
    bool recording = false;
    // What each run of xml_folder (and of compare_folder) used, as the runner's figures
    // files say, for the reports that show it; empty when none are there, and for xml_folder
    // none when the report does not show them (a recording then reads them itself).
    const figures_by_document* figures = nullptr;
    const figures_by_document* compare_figures = nullptr;

    bool has_figures() const { return figures != nullptr && !figures->empty(); }
    // The figures of a document of xml_folder, or of compare_folder; none when not known.
    const run_figures* figures_of(const std::string& file_name) const {
        return find_in(figures, file_name);
    }
    const run_figures* compare_figures_of(const std::string& file_name) const {
        return find_in(compare_figures, file_name);
    }
    static const run_figures* find_in(const figures_by_document* of, const std::string& name) {
        if (of == nullptr) {
            return nullptr;
        }
        const auto found = of->find(name);
        return found != of->end() ? &found->second : nullptr;
    }

    // True when a compare folder is named: the report is a comparison.
    bool comparing() const { return is_set(settings.compare_folder); }
    // True when the documents are read with the values the comparison looks at.
    bool reads_compared() const { return comparing() || recording; }
};
