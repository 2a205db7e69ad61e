#pragma once

// The report builder's settings (11 keys of "brevlin.xml") and what every report operation
// is handed.

#include <cstdio>
#include <string>
#include <vector>

#include "config.hpp"

struct report_settings {
    growable_string xml_folder;
    growable_string output_file;
    int print_stderr = 0;
    int dokuwiki_format = 0;
    int ignore_exitcode_4 = 0;
    int show_memleaks = 0;
    int show_clipped = 0;
    int group_data = 0;
    int report_type = 0;
    growable_string compare_folder;
    int print_stdout = 0;
};

// The report a section writes, by its `report_type`: 1 the comparison, 2 HTML, 3 JUnit,
// any other value the error report.
enum class report_kind { errors, compare, html, junit };

inline report_kind kind_of(const report_settings& settings) {
    switch (settings.report_type) {
        case 1:
            return report_kind::compare;
        case 2:
            return report_kind::html;
        case 3:
            return report_kind::junit;
        default:
            return report_kind::errors;
    }
}

// What every report operation is handed: the section's settings as they were read, where
// the report goes, and the count of the documents that did not parse.
struct report_options {
    const report_settings& settings;
    std::FILE* out = nullptr;
    // Counts the documents that did not parse, each told on standard output.
    int* unreadable = nullptr;

    // True when a compare folder is named: the report is a comparison.
    bool comparing() const { return is_set(settings.compare_folder); }
};

// Tells that a document of the folder does not parse and counts it.
void note_unreadable(const report_options& options, const std::string& path);

// Written where a value the report shows is absent from a result document.
inline constexpr const char* k_absent_value = "(absent)";

// The settings table bound to `settings`, in its fixed order.
config_table report_settings_table(report_settings& settings);
