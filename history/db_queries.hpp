#pragma once

// Queries the history's reads share: many ids asked a few hundred at a time, and one
// number.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/expected.hpp"
#include "history/database.hpp"

namespace history {

// Asks for the rows of many ids, a few hundred at a time: `sql_start` ends with "IN ", the
// list of ids follows it, and `sql_end` the list.
status query_in_chunks(database& db, const std::vector<std::int64_t>& ids,
                       const std::string& sql_start, const std::string& sql_end,
                       const row_handler& row);

// What rows say of many outcomes, by outcome: each row's first column is its outcome, and
// `take` reads the rest into what is kept of it.
template <typename kept, typename reader>
expected<std::unordered_map<std::int64_t, kept>> read_by_outcome(
    database& db, const std::vector<std::int64_t>& outcomes, const std::string& sql_start,
    reader take) {
    std::unordered_map<std::int64_t, kept> of;
    if (status read = query_in_chunks(db, outcomes, sql_start, "",
                                      [&](const db_row& row) { take(row, of[row.integer(0)]); });
        !read) {
        return read.failed();
    }
    return of;
}

// The one value of a query of one row and column; none for no row or NULL.
expected<std::optional<std::int64_t>> single_number(database& db, std::string_view sql,
                                                    std::span<const db_value> values);

}  // namespace history
