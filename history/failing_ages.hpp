#pragma once

// Since when the latest pass's failing runs fail, and the line that tells each one's
// failure: what the folded lines, the grid and the headline say of the runs that fail as
// before.

#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "history/history_reads.hpp"
#include "results/failure_lines.hpp"

namespace history {

// How long a run has failed: the first pass of its failing streak, how many recorded passes
// the streak has (that pass and the latest among them) and how many days lie between their
// recordings.
struct failing_age {
    pass_info since;
    std::size_t passes = 1;
    std::optional<int> days;  // none where a date cannot be read
};

// The age of each failing run of the latest pass, by run; none for the others.
expected<std::vector<std::optional<failing_age>>> failing_ages(
    database& db, const history_view& v, const std::vector<regression>& regressions);

// The line that tells the failure of each of the runs in the latest pass, as a run with
// nothing before it is grouped: by run, none for the others and where no line tells it.
status find_failure_lines(database& db, const history_view& v, const std::vector<std::size_t>& runs,
                          std::vector<std::optional<failure_line>>& lines);

// The days from one recording time ("2027-01-03 20:20:54 UTC") to another; none when
// either holds no date.
std::optional<int> days_between(const std::string& from, const std::string& to);

}  // namespace history
