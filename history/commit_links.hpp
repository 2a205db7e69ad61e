#pragma once

// Where a revision and a range of revisions can be read, by the report's commit_url and
// compare_url: every revision the history page names becomes a link there.

#include <string>

#include "common/expected.hpp"
#include "report/report_settings.hpp"

namespace history {

struct commit_links {
    std::string commit;   // a pattern with one %s, the revision; empty: no links
    std::string compare;  // with two %s, the good revision and the bad one; empty: none

    // `shown` (mark-up already) as a link to the revision's page; as it is without a
    // pattern, or for a revision that is no commit hash.
    std::string revision(const std::string& hash, const std::string& shown) const;
    // `shown` as a link to what changed from `good` to `bad`; as it is without a pattern.
    std::string range(const std::string& good, const std::string& bad,
                      const std::string& shown) const;
};

// The report's patterns; a pattern with another number of "%s" than its own, or with
// another conversion, is refused with the setting's name.
expected<commit_links> commit_links_of(const report_settings& settings);

}  // namespace history
