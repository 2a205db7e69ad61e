/*
 * Boils a run's failing results down to a digest by which runs that failed alike can be matched,
 * and to a heading for their common entry. Both take the failure line from one helper, so they
 * agree on it.
 */
#include "report/alike_runs.hpp"

#include "common/strings.hpp"
#include "report/html_text.hpp"
#include "results/fingerprint.hpp"

std::optional<failure_line> alike_failure_line(const result_record& record,
                                               const result_entry& result) {
    return failure_line_alone(result.err, result.out, record.name.value_or(""));
}

std::string alike_key(const result_record& record, const std::vector<failing_result>& failing) {
    std::string key;
    for (const failing_result& f : failing) {
        const std::optional<failure_line> line = alike_failure_line(record, *f.result);
        // The separators keep neighbouring fields and results from running together: "ab", "c" and
        // "a", "bc" give different keys.
        key += f.words + '\x1f' + f.result->exitcode.value_or("") + '\x1f' +
               (line ? line->stream + '\x1f' + line->shape : std::string()) + '\x1e';
    }
    return *text_digest(key);
}

std::string alike_heading(const result_record& record, const std::vector<failing_result>& failing) {
    // Needs at least one failing result, as front() of an empty vector is undefined.
    const failing_result& f = failing.front();
    const std::optional<failure_line> line = alike_failure_line(record, *f.result);
    // Said as the runs have it: without a finding of the exit code, the line alone.
    const std::string said_line =
        line ? line->stream + ": \"" + shown_line(line->shape) + "\"" : std::string();
    return f.words.empty() || said_line.empty() ? f.words + said_line : f.words + " - " + said_line;
}
