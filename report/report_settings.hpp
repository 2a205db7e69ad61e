#pragma once

// The report builder's settings (the keys of "brevlin.xml") and what every report operation
// is handed.

#include <cstdio>
#include <string>
#include <vector>

#include "common/config.hpp"
#include "common/expected.hpp"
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
    // The results history: where passes are recorded, under which names, and how many of
    // the latest the history report covers.
    growable_string database;
    growable_string pass_label;
    growable_string build_label;
    // The label is followed by the local date of the recording: a folder recorded every
    // night under one name keeps each night as a pass of its own.
    flag dated_label = 0;
    // The bisection of tonight's new groups (report_type 6): the emulator's git repository,
    // the build command run in a worktree of it, the built emulator's path there, the runner
    // that runs a step, the limits (as given; read by bisect_limits), how many groups a
    // night.
    growable_string bisect_repository;
    growable_string bisect_build_command;
    growable_string bisect_emulator;
    growable_string bisect_runner;
    growable_string bisect_build_seconds;
    growable_string bisect_run_seconds;
    growable_string bisect_total_seconds;
    growable_string bisect_groups;
    // As given; checked and read by covered_passes.
    growable_string history_passes;
    // When the history tells a run's processor time or peak memory changed: by more than
    // this percent, and more than these least changes. As given; read by figure_rules.
    growable_string change_percent;
    growable_string least_time_change_ms;
    growable_string least_memory_change_kib;
    // The revision of the pass's build when its label does not name one; how many changes in
    // the covered passes make a run unstable (as given; read by unstable_at); the file of
    // the breakages already known; the runner's section that a bisect of a group runs.
    growable_string build_revision;
    growable_string unstable_changes;
    growable_string known_issues;
    growable_string bisect_section;

    // How many of the latest passes the history covers: 30 when `history_passes` is not
    // given; a failure, naming the setting, when it is no whole number of at least 1.
    expected<int> covered_passes() const;
    // The change settings, with their defaults; a failure, naming the setting, for a value
    // that is no whole number in its range.
    struct figure_rules {
        int percent = 25;
        int least_time_ms = 50;
        int least_memory_kib = 4096;
    };
    expected<figure_rules> change_rules() const;
    // How many changes of a run in the covered passes make it unstable: 3 when not given.
    expected<int> unstable_at() const;
    // The runner's section a group's bisect command names: "bisect" when not given.
    std::string bisect_section_name() const;
    // The settings that decide what is a finding.
    judging judging_rules() const;
    // The bisection's limits, with their defaults: an hour a build, ten minutes a run, six
    // hours a night, three groups; a failure, naming the setting, for a value out of range.
    struct bisect_limits {
        int build_seconds = 3600;
        int run_seconds = 600;
        int total_seconds = 21600;
        int groups = 3;
    };
    expected<bisect_limits> bisection_limits() const;
};

// The report a section writes, by its `report_type`: 1 the comparison, 2 HTML, 3 JUnit,
// 4 the history report, 5 the history page, any other value the error report.
enum class report_kind { errors, compare, html, junit, history, history_page, bisect };

inline report_kind kind_of(const report_settings& settings) {
    switch (settings.report_type) {
        case 1:
            return report_kind::compare;
        case 2:
            return report_kind::html;
        case 3:
            return report_kind::junit;
        case 4:
            return report_kind::history;
        case 5:
            return report_kind::history_page;
        case 6:
            return report_kind::bisect;
        default:
            return report_kind::errors;
    }
}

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

// The settings table bound to `settings`, in its fixed order.
config_table report_settings_table(report_settings& settings);
