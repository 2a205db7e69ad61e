/*
 * Writes rows in two ways: one row that may be there already, and many rows in one statement.
 * insert_or_find tries the insert first and looks the key up only when that gave no id.
 */
#include "history/history_rows.hpp"

namespace history {

expected<found_row> insert_or_find(database& db, std::string_view insert,
                                   std::span<const db_value> row, std::string_view find,
                                   const db_value& key, std::string_view what) {
    const expected<std::optional<std::int64_t>> inserted = db.insert(insert, row);
    if (!inserted) {
        return inserted.failed();
    }
    if (*inserted) {
        return found_row{**inserted, true};
    }
    // Stays none when the lookup finds no row, which is a failure apart from a failed query.
    std::optional<std::int64_t> id;
    const db_value keys[] = {key};
    if (status asked = db.query(find, keys, [&](const db_row& r) { id = r.integer(0); }); !asked) {
        return asked.failed();
    }
    if (!id) {
        return fail(std::string(what) + " could not be added");
    }
    return found_row{*id, false};
}

status insert_rows(database& db, const std::string& insert, std::size_t columns,
                   std::vector<db_value>& pending, const char* tail) {
    if (pending.empty()) {
        return {};
    }
    std::string sql = insert + " VALUES ";
    for (std::size_t value = 0; value < pending.size(); ++value) {
        // With 2 columns, value 2 opens the second row as "($3" and value 3 closes it. The count
        // of values must be a multiple of `columns`, or the last row stays open.
        const bool first = value % columns == 0;
        const bool last = value % columns == columns - 1;
        sql += std::string(first ? (value == 0 ? "(" : ", (") : ", ") + "$" +
               std::to_string(value + 1) + (last ? ")" : "");
    }
    status inserted = db.query(sql + tail, pending);
    // Emptied after a failure too.
    pending.clear();
    return inserted;
}

}  // namespace history
