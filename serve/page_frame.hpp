#pragma once

// What the served pages share: their frame, with the history page's style and a bar of
// links to the others, the parameters they are asked with, and their answers of fault.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/database.hpp"
#include "report/html_text.hpp"
#include "serve/served_pages.hpp"

namespace serve {

// A whole page: its title, the bar and the body.
std::string framed(const std::string& title, const std::string& body);
// The bar of links to the served pages.
std::string nav_bar();

// Answers of fault: the request's (400), a write refused (403), a page of nothing there
// (404), the database's (503).
served bad_request(const std::string& why);
served forbidden(const std::string& why);
served not_found(const std::string& what);
served unavailable(const std::string& why);
served json(std::string body);
// A JSON string of the text: quoted, with what JSON and an HTML page need escaped.
std::string json_string(std::string_view text);

// The request's parameter; none when not given. One longer than `k_longest_parameter` is
// refused by the server before a page is asked.
inline constexpr std::size_t k_longest_parameter = 1000;
std::optional<std::string> parameter(const page_query& query, const char* name);
// A page number from 1, a failure when it is given and is none.
expected<std::int64_t> page_number(const page_query& query);

// A recorded pass.
struct pass_row {
    std::int64_t id = 0;
    std::string label, build, recorded_at, folder;
    std::int64_t runs = 0, failing = 0;
};
// The pass of the label; the latest for none; none when there is no such pass.
expected<std::optional<pass_row>> find_pass(history::database& db,
                                            const std::optional<std::string>& label);
// Every recorded pass, the oldest first.
expected<std::vector<pass_row>> all_passes(history::database& db);

// A pattern of LIKE that matches the words anywhere, its wildcards escaped by "\".
std::string like_anywhere(std::string_view words);

}  // namespace serve
