#pragma once

// The runs of the HTML report that failed alike, as one entry: what a run's failing
// results are, and what tells two runs' failures alike.

#include <optional>
#include <string>
#include <vector>

#include "results/failure_lines.hpp"
#include "results/outcome.hpp"
#include "results/result_record.hpp"

// A result with findings, and their words: "exit code, memory leak".
struct failing_result {
    const result_entry* result;
    findings found;
    std::string words;
};

// The line that tells a result's failure, as the history's groups take it for a run with
// nothing before it: the last line of its standard error that is not blank, else of its
// standard output.
std::optional<failure_line> alike_failure_line(const result_record& record,
                                               const result_entry& result);

// What runs that failed alike share: each failing result's findings, exit code and failure
// line in its shape; kept as a digest, whatever the length of the lines.
std::string alike_key(const result_record& record, const std::vector<failing_result>& failing);

// How the entry of runs that failed alike is headed: the first result's findings and the
// shape of its failure line.
std::string alike_heading(const result_record& record, const std::vector<failing_result>& failing);
