#pragma once

// The marks a team sets from the served history, kept in the database beside the passes:
// a failure shape marked known, with a note and a link, which every report of the history
// then tells apart as the known_issues file's rules do; and a slower or larger run's alarm
// taken as noise or accepted. Each keeps who set it and when; a known mark taken back keeps
// who took it back and when.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "history/known_issues.hpp"

namespace history {

struct known_mark {
    std::int64_t id = 0;
    std::string line;  // the failure line in its shape, as the groups have it
    std::string note;
    std::string link;
    std::string marked_by, marked_at;
};

struct alarm_mark {
    std::string pass_label;
    std::string run_name;
    std::string verdict;  // "noise" or "accepted"
    std::string marked_by, marked_at;
};

// The known marks not taken back, the oldest first.
expected<std::vector<known_mark>> read_known_marks(database& db);
// Marks the shape known; its number.
expected<std::int64_t> add_known_mark(database& db, const known_mark& mark);
// Takes the mark back; a failure when there is no such mark in force.
status remove_known_mark(database& db, std::int64_t id, const std::string& by);
// The alarm marks of a pass, by run.
expected<std::vector<alarm_mark>> read_alarm_marks(database& db);
status add_alarm_mark(database& db, std::int64_t pass_id, const alarm_mark& mark);

// The rules of the known_issues file, then one for each known mark: the mark's shape as a
// pattern that matches it alone, its note, link and who set it as the issue's note.
known_issues with_known_marks(known_issues rules, const std::vector<known_mark>& marks);

// The time now as the history writes it, "2027-01-03 20:20:54 UTC".
std::string utc_now();

}  // namespace history
