#pragma once

// The history page: the latest pass's news first, grouped, with the components the groups
// share; the changes between the last two passes with their pictures; the passes in figures
// and plots; the regressions; a grid of the runs that moved, and each such run's own history.

#include <cstdio>
#include <string>

#include "history/commit_links.hpp"
#include "history/history_facts.hpp"

namespace history {

// Writes the page to `out`; its pictures go beside `output`, the page's own path, or with
// `served` stand as the served history's snapshot addresses, nothing written beside it.
// Revisions link where `links` says.
void write_history_page(const history_view& v, const history_facts& f, const std::string& output,
                        const commit_links& links, std::FILE* out, bool served = false);

}  // namespace history
