/*
 * Stores and reads the marks people put on failures: known marks, which explain a line, and alarm
 * marks, which give a verdict on a run in a pass. Both kinds are stamped with the time by utc_now
 * when they are written. Removing a known mark only fills in who removed it and when, and
 * read_known_marks skips such rows. with_known_marks then turns the marks in force into rules
 * beside the known issues.
 */
#include "history/triage_marks.hpp"

#include <ctime>

namespace history {

namespace {

// A text as a pattern of the known issues' kind that matches it alone.
std::string literal_pattern(const std::string& text) {
    std::string pattern;
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

}  // namespace

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the local struct, where gmtime would use one shared by all threads.
    gmtime_r(&now, &utc);
    char text[32];
    // The date has to stay in the first ten characters, as with_known_marks cuts it out there.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

expected<std::vector<known_mark>> read_known_marks(database& db) {
    std::vector<known_mark> marks;
    if (status read = db.query("SELECT id, line, note, link, marked_by, marked_at FROM known_marks"
                               " WHERE removed_at IS NULL ORDER BY id",
                               {},
                               [&](const db_row& row) {
                                   // The texts are copied because the row's views end with this
                                   // call. A mark without a link gets an empty one.
                                   marks.push_back(
                                       {row.integer(0), std::string(row.text(1)),
                                        std::string(row.text(2)), row.optional_text(3).value_or(""),
                                        std::string(row.text(4)), std::string(row.text(5))});
                               });
        !read) {
        return read.failed();
    }
    return marks;
}

// Returns the new mark's id. The id and marked_at in mark are not used; the time is taken now.
expected<std::int64_t> add_known_mark(database& db, const known_mark& mark) {
    const db_value values[] = {mark.line, mark.note, mark.link, mark.marked_by, utc_now()};
    expected<std::optional<std::int64_t>> id = db.insert(
        "INSERT INTO known_marks (line, note, link, marked_by, marked_at)"
        " VALUES ($1, $2, $3, $4, $5)",
        values);
    if (!id) {
        return id.failed();
    }
    return id->value_or(0);
}

status remove_known_mark(database& db, std::int64_t id, const std::string& by) {
    std::int64_t found = 0;
    const db_value key[] = {id};
    // An UPDATE that matches no row still succeeds, so this count is what tells the caller of an
    // id that is unknown or already removed. It also keeps a second removal from replacing the
    // first one's name and time.
    if (status read = db.query("SELECT count(*) FROM known_marks WHERE id = $1 AND"
                               " removed_at IS NULL",
                               key, [&](const db_row& row) { found = row.integer(0); });
        !read) {
        return read;
    }
    if (found == 0) {
        return fail("no known mark " + std::to_string(id) + " in force");
    }
    const db_value values[] = {by, utc_now(), id};
    return db.query("UPDATE known_marks SET removed_by = $1, removed_at = $2 WHERE id = $3",
                    values);
}

expected<std::vector<alarm_mark>> read_alarm_marks(database& db) {
    std::vector<alarm_mark> marks;
    // The join gives each mark its pass's label in place of the id, and leaves out a mark whose
    // pass has no row.
    if (status read = db.query(
            "SELECT p.label, a.run_name, a.verdict, a.marked_by, a.marked_at FROM alarm_marks a"
            " JOIN passes p ON p.id = a.pass_id ORDER BY a.id",
            {},
            [&](const db_row& row) {
                marks.push_back({std::string(row.text(0)), std::string(row.text(1)),
                                 std::string(row.text(2)), std::string(row.text(3)),
                                 std::string(row.text(4))});
            });
        !read) {
        return read.failed();
    }
    return marks;
}

// The pass is taken from pass_id, not from the label in mark.
status add_alarm_mark(database& db, std::int64_t pass_id, const alarm_mark& mark) {
    const db_value values[] = {pass_id, mark.run_name, mark.verdict, mark.marked_by, utc_now()};
    return db.query(
        "INSERT INTO alarm_marks (pass_id, run_name, verdict, marked_by, marked_at)"
        " VALUES ($1, $2, $3, $4, $5)",
        values);
}

// Takes its own copy of the rules and adds one per mark after them, in the order of the marks. A
// note "slow disk" with link L becomes "slow disk L (marked by ... on ...)".
known_issues with_known_marks(known_issues rules, const std::vector<known_mark>& marks) {
    for (const known_mark& m : marks) {
        std::string note = m.note;
        if (!m.link.empty()) {
            note += (note.empty() ? "" : " ") + m.link;
        }
        note += " (marked by " + m.marked_by + " on " + m.marked_at.substr(0, 10) + ")";
        rules.push_back({literal_pattern(m.line), std::nullopt, std::nullopt, note});
    }
    return rules;
}

}  // namespace history
