#pragma once

// The comparison of two result documents: the properties it looks at (exit code, time
// limit, standard error, the first snapshot's CRC, in that order, as result_schema.hpp names
// them), their look-up in a record, what differs, and the comparison's text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/result_record.hpp"

// Written where a value a comparison or a report shows is absent from a result document.
inline constexpr const char* k_absent_value = "(absent)";

// The record's value of a compared property (or of the root's "name" and "sourcefile" as
// the comparison reads them); absent when the record has none, or there is no record.
const text& compared_value(const std::optional<result_record>& record, std::string_view property);
const text& compared_value(const result_record& record, std::string_view property);

struct property_difference {
    const char* property;
    text old_value;
    text new_value;
};

// Every compared property whose values differ, in the comparison's order: two values differ
// when exactly one is absent, or both are there and not the same bytes. A record that is not
// there (a document that did not parse) has every value absent.
std::vector<property_difference> compare_records(const std::optional<result_record>& old_record,
                                                 const std::optional<result_record>& new_record);
std::vector<property_difference> compare_records(const result_record& old_record,
                                                 const result_record& new_record);

// One document set against its namesake in another folder.
struct comparison {
    std::string name;        // the document's file name
    std::string other_path;  // its namesake in the other folder
    bool missing = false;    // no plain file of that name there
    std::optional<result_record> other;
    std::vector<property_difference> differences;
};

// The namesake of the document at `path` in `folder`, read with its compared values; the
// differences are left for the caller to work out, in the direction it compares.
comparison read_namesake(const std::string& path, const std::string& folder);

// The document (the old values) set against its namesake in `folder` (the new ones).
comparison compare_with_folder(const std::string& path, const std::optional<result_record>& record,
                               const std::string& folder);

// The comparison's text of one document: "<name> - missing", or its source file and machine
// with each property that differs; nothing when they are the same.
std::string comparison_text(const comparison& c, const text& sourcefile, const text& name);
// The same under a heading of the caller's, which keeps to its line; the heading of
// `comparison_text`: "<source file>: <machine>".
std::string run_heading(const text& sourcefile, const text& name);
std::string comparison_lines(const comparison& c, const std::string& heading);
