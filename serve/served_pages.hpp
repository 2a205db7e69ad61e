#pragma once

// The pages of the served history and their JSON twins, each made from the database in one
// reading transaction, so that a pass recorded meanwhile is seen whole or not at all. A
// page is HTML in the history page's style and words; its twin under /api/ says the same as
// JSON. What a request asks is checked before anything is read: a malformed request is the
// reader's fault (400), a pass or run not there is 404, a database that cannot be read 503.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "history/database.hpp"
#include "report/report_settings.hpp"

namespace serve {

// What a request to a page asks: its parameters, by name.
using page_query = std::map<std::string, std::string>;

// A page as the server sends it.
struct served {
    int status = 200;
    std::string type = "text/html; charset=utf-8";
    std::string body;
    std::string location;  // of a redirect (status 303)
};

// What every page knows of the server: its settings, whether it writes (a token is set) and
// the anti-forgery token its forms carry.
struct page_context {
    const report_settings* settings = nullptr;
    bool writes = false;
    std::string form_token;
};

// Each page by its path ("/news", "/api/news", ...); none for a path that is no page.
std::optional<served> page(history::database& db, const page_context& context,
                           const std::string& path, const page_query& query);

// A triage form posted: a mark set or taken back. `who` says who marks; the caller has
// checked the tokens.
served triage(history::database& db, const page_context& context, const std::string& path,
              const page_query& form);

}  // namespace serve
