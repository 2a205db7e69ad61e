#pragma once

// The results history served to a browser (report_type 7): the pages of served_pages.hpp
// at serve_address, until SIGINT or SIGTERM ends it. Writing (the triage forms) needs the
// token of the file serve_token_file names, which only its owner may read (mode 0600);
// without it the server only reads.

#include "common/expected.hpp"
#include "report/report_settings.hpp"

namespace serve {

// Serves until a signal ends it; a failure when it cannot start (the address, the token
// file, the database).
status serve_history(const report_settings& settings);

}  // namespace serve
