/*
 * Splits a long list of ids into several numbered-parameter queries whose rows all go to one
 * handler, and reads a lone integer out of a query; a failed query ends either at once.
 */
#include "history/db_queries.hpp"

#include <algorithm>

namespace history {

status query_in_chunks(database& db, const std::vector<std::int64_t>& ids,
                       const std::string& sql_start, const std::string& sql_end,
                       const row_handler& row) {
    constexpr std::size_t k_at_once = 500;
    for (std::size_t from = 0; from < ids.size(); from += k_at_once) {
        // 1,203 ids go as 500, 500 and 203; an empty list asks nothing and succeeds.
        const std::size_t count = std::min(k_at_once, ids.size() - from);
        std::vector<db_value> values;
        std::string list;
        for (std::size_t i = 0; i < count; ++i) {
            values.emplace_back(ids[from + i]);
            // The numbers start again at $1 in each chunk, as `values` does: three ids give "$1,
            // $2, $3".
            list += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
        }
        // Rows of earlier chunks have already reached `row` when a later chunk fails.
        if (status asked = db.query(sql_start + "(" + list + ")" + sql_end, values, row); !asked) {
            return asked;
        }
    }
    return {};
}

expected<std::optional<std::int64_t>> single_number(database& db, std::string_view sql,
                                                    std::span<const db_value> values) {
    std::optional<std::int64_t> number;
    if (status read = db.query(sql, values,
                               [&](const db_row& row) {
                                   if (!row.is_null(0)) {
                                       number = row.integer(0);
                                   }
                               });
        !read) {
        return read.failed();
    }
    return number;
}

}  // namespace history
