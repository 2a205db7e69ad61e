#pragma once

// The history report's text forms: plain lines, or DokuWiki.

#include <string>

#include "history_facts.hpp"

namespace history {

// The report of the view: the latest pass's news first, then the passes, the regressions,
// the runs that never passed, the changes between the last two passes and the unstable runs.
std::string history_text(const history_view& v, const history_facts& f, bool wiki);

}  // namespace history
