#pragma once

// The history report's text forms: plain lines, or DokuWiki.

#include <string>

#include "history/history_facts.hpp"

namespace history {

// The report of the view: the latest pass's news first (every run of it in one place), the
// runs whose figures changed, then the passes, the regressions by range and the changes
// between the last two passes.
std::string history_text(const history_view& v, const history_facts& f, bool wiki);

}  // namespace history
