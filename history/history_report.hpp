#pragma once

// The history report and the history page, written from the recorded passes alone.

#include <cstdio>
#include <optional>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "history/history_facts.hpp"
#include "history/history_reads.hpp"
#include "history/known_issues.hpp"
#include "report/report_settings.hpp"

namespace history {

// The history in plain lines (or DokuWiki with `dokuwiki_format`), or as a page.
// The report, the page, or the page as the served history shows it (its pictures its
// snapshot addresses, nothing written beside it).
enum class history_form { report, page, served_page };

// Writes the history of the latest `history_passes` passes into `out`, once any recording
// is committed, the known issues told apart; a failure of the database in its words.
// The passes covered end with `last` (a pass's id) where given, else with the latest.
status write_history(const report_settings& settings, database& db, const known_issues& known,
                     history_form form, std::FILE* out,
                     std::optional<std::int64_t> last = std::nullopt);

// The covered passes and what every form of the history says of them, read in one look at
// the database.
struct history_read {
    history_view view;
    history_facts facts;
};
expected<history_read> read_history_facts(const report_settings& settings, database& db,
                                          const known_issues& known,
                                          std::optional<std::int64_t> last = std::nullopt);
// The known issues of the file `known_issues` names; none when it names none; a failure,
// naming the file, when it cannot be read.
expected<known_issues> known_issues_of(const report_settings& settings);

}  // namespace history
