#pragma once

// Every report type is a writer of this one form: the report builder reads the result
// documents in the order of the report and hands each writer the same calls.

#include <memory>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "report/report_settings.hpp"
#include "results/outcome.hpp"
#include "results/result_record.hpp"

// Each call gives done, or why the report cannot be written whole, in the words the report
// builder prints (a failure of the report file: write_failure below). The first failure
// ends the report: no call follows it.
class report_writer {
  public:
    virtual ~report_writer() = default;
    // Before the first document.
    virtual status begin() { return {}; }
    // In grouped mode, before each document: the source file whose group it belongs to.
    // What the writer writes of it is put into that group's place of the report.
    virtual status group(const text& sourcefile) {
        (void)sourcefile;
        return {};
    }
    // One document with all its results, passing ones too; none when it did not parse.
    virtual status document(const std::string& path,
                            const std::optional<result_record>& record) = 0;
    // The same, the record the writer's to keep: the walk hands its documents this way, and
    // a writer that keeps them moves them instead of copying.
    virtual status take_document(const std::string& path, std::optional<result_record> record) {
        return document(path, record);
    }
    // In grouped mode, a document that does not parse: it joins no group, and of the
    // writers only the recording keeps it.
    virtual status ungrouped(const std::string& path) {
        (void)path;
        return {};
    }
    // After the last document: the report is complete.
    virtual status end() { return {}; }
    // True for a writer that gathers the documents by source file itself, whatever their
    // order: it is handed them as the walk meets them, sparing grouped mode's second read.
    virtual bool groups_by_source() const { return false; }
};

// A failure to write the report file: "could not write to '<output_file>': <why>".
failure write_failure(const report_settings& settings, const std::string& why);

// The writer of the report type the options name.
std::unique_ptr<report_writer> make_report_writer(const report_options& options);

// A writer that writes nothing, for a walk that only records the folder.
std::unique_ptr<report_writer> make_no_report_writer();
// The error report's writers: plain lines or DokuWiki.
std::unique_ptr<report_writer> make_error_writer(const report_options& options);
// The comparison report's writer.
std::unique_ptr<report_writer> make_compare_writer(const report_options& options);
// The HTML report, an error report or, with a compare folder, a comparison.
std::unique_ptr<report_writer> make_html_writer(const report_options& options);
// JUnit XML for CI systems.
std::unique_ptr<report_writer> make_junit_writer(const report_options& options);
