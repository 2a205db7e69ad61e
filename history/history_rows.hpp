#pragma once

// The two ways the recording writes rows: a row kept once however many passes have it,
// found by its key when an earlier recording added it; and many rows in one statement.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"

namespace history {

// The id of the row of the key: inserted by `insert` (which lets a conflict on the key
// pass), or, when the key has one already, found by `find` with the key as its one value.
// Gives also whether it was inserted now. `what` names the row in a failure.
struct found_row {
    std::int64_t id = 0;
    bool inserted = false;
};
expected<found_row> insert_or_find(database& db, std::string_view insert,
                                   std::span<const db_value> row, std::string_view find,
                                   const db_value& key, std::string_view what);

// Inserts the pending values, `columns` to a row, as one statement of many rows ("VALUES
// ($1, $2), ($3, $4)"), so that a server is asked once for a few hundred; and empties them.
status insert_rows(database& db, const std::string& insert, std::size_t columns,
                   std::vector<db_value>& pending, const char* tail = "");

// A text as a value: NULL for none.
inline db_value value_of(const std::optional<std::string>& t) {
    return t ? db_value(*t) : db_value();
}

}  // namespace history
