#pragma once

// The served pages of runs: the grid of a pass's runs, paged and filtered by the database;
// one run's whole history; one group of a pass's news across every pass; two passes set
// against each other; and a run's snapshot, by the path its pass recorded.

#include "history/database.hpp"
#include "history/known_issues.hpp"
#include "serve/served_pages.hpp"

namespace serve {

// At most this many runs a page of the grid or of a list.
inline constexpr std::int64_t k_rows_a_page = 200;

served grid_page(history::database& db, const page_context& c, const page_query& q, bool as_json);
served run_page(history::database& db, const page_context& c, const page_query& q, bool as_json);
served compare_page(history::database& db, const page_query& q, bool as_json);
served group_page(history::database& db, const page_context& c, const history::known_issues& known,
                  const page_query& q, bool as_json);
served snapshot_file(history::database& db, const page_query& q);

}  // namespace serve
