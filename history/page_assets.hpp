#pragma once

// What every history page carries beside its content: its style, and its script, which
// draws each run's small plot as it comes into view and shows the runs the filter box
// matches.

namespace history {

extern const char* const k_history_page_style;
extern const char* const k_history_page_script;

}  // namespace history
