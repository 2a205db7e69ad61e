#pragma once

// The comparison of one result document with its namesake in `compare_folder`.

#include <optional>
#include <string>
#include <vector>

#include "report_settings.hpp"
#include "result_record.hpp"

// What the comparison looks at, in the order it reports differences.
extern const char* const k_compared_properties[4];

struct property_difference {
    const char* property;
    text old_value;
    text new_value;
};

struct comparison {
    std::string name;        // the document's file name
    std::string other_path;  // its namesake in the compare folder
    bool missing = false;    // no plain file of that name there
    std::optional<result_record> other;
    std::vector<property_difference> differences;
};

// The comparison report's text of one document: "<name> - missing", or its source file and
// machine with each property that differs; nothing when they are the same.
std::string comparison_text(const comparison& c, const text& sourcefile, const text& name);

comparison compare_with_other(const std::string& path, const std::optional<result_record>& record,
                              const report_options& options);
