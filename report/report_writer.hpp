#pragma once

// Every report type is a writer of this one form: the report builder reads the result
// documents in the order of the report and hands each writer the same calls.

#include <memory>
#include <optional>
#include <string>

#include "expected.hpp"
#include "report_settings.hpp"
#include "result_record.hpp"

class report_writer {
  public:
    virtual ~report_writer() = default;
    virtual void begin() {}
    // In grouped mode, before each document: the source file whose group it belongs to.
    // What the writer writes of it is put into that group's place of the report.
    virtual void group(const text& sourcefile) { (void)sourcefile; }
    // One document with all its results, passing ones too; none when it did not parse.
    virtual void document(const std::string& path, const std::optional<result_record>& record) = 0;
    virtual void end() {}
    // True for a writer that gathers the documents by source file itself, whatever their
    // order: it is handed them as the walk meets them, sparing grouped mode's second read.
    virtual bool groups_by_source() const { return false; }
    // Done when the report could be written whole; else why it could not.
    virtual status failure() const { return {}; }
};

// The writer of the report type the options name.
std::unique_ptr<report_writer> make_report_writer(const report_options& options);

// What the error report finds in one result, by the settings that switch findings on.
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
findings judge(const result_entry& result, const report_options& options);

// The error report's writers: plain lines or DokuWiki.
std::unique_ptr<report_writer> make_error_writer(const report_options& options);
// The comparison report's writer.
std::unique_ptr<report_writer> make_compare_writer(const report_options& options);
// The HTML report, an error report or, with a compare folder, a comparison.
std::unique_ptr<report_writer> make_html_writer(const report_options& options);
// JUnit XML for CI systems.
std::unique_ptr<report_writer> make_junit_writer(const report_options& options);
