#pragma once

// The report builder's settings (11 keys of "brevlin.xml") and the record handed to
// every report operation.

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

inline constexpr int k_report_compare = 1;
inline constexpr int k_report_html = 2;
inline constexpr int k_report_junit = 3;

struct report_options {
    std::FILE* out = nullptr;
    int print_stderr = 0;
    int dokuwiki_format = 0;
    int ignore_exitcode_4 = 0;
    int show_memleaks = 0;
    int show_clipped = 0;
    int report_type = 0;
    const growable_string* compare_folder = nullptr;
    int print_stdout = 0;
    int group_data = 0;
    // Counts the documents that did not parse, each told on standard output.
    int* unreadable = nullptr;
    // The report's own path, beside which the HTML report keeps its images.
    const std::string* output_file = nullptr;
    // The folder the documents are read from, where their stored run folders are.
    const std::string* xml_folder_path = nullptr;

    // True when a compare folder is named: the report is a comparison.
    bool comparing() const { return compare_folder != nullptr && is_set(*compare_folder); }
};

// Tells that a document of the folder does not parse and counts it.
void note_unreadable(const report_options& options, const std::string& path);

// Written where a value the report shows is absent from a result document.
inline constexpr const char* k_absent_value = "(absent)";

// The settings table bound to `settings`, in its fixed order.
config_table report_settings_table(report_settings& settings);

report_options make_report_options(const report_settings& settings, std::FILE* out);
