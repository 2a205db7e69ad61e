/*
 * Wraps page bodies in the common HTML, turns request parameters into checked values and reads the
 * recorded passes for the page makers. The fault answers go through one helper, which escapes its
 * texts and frames them like any other page. The pass readers share one column list and one row
 * converter, and keep a failed read apart from a pass that is not there.
 */
#include "serve/page_frame.hpp"

#include <cctype>
#include <cstdio>

#include "history/page_assets.hpp"
#include "report/html_text.hpp"

namespace serve {

// Only the title is escaped here. The body goes in as it is, so the caller escapes each piece of
// text it puts there.
std::string framed(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           escaped(title) + " - history</title>\n<style>" + history::k_history_page_style +
           "nav.served { margin: 0 0 1em; } nav.served a { margin-right: 0.8em; }\n"
           "form.triage input, form.triage button { margin: 0.2em 0.4em 0.2em 0; }\n"
           "</style>\n</head>\n<body>\n" +
           nav_bar() + body + "</body>\n</html>\n";
}

std::string nav_bar() {
    return "<nav class=\"served\"><a href=\"/news\">news</a> <a href=\"/grid\">runs</a> "
           "<a href=\"/passes\">passes</a> <a href=\"/known\">known</a></nav>\n";
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", u);
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

served fault(int status, const std::string& title, const std::string& why) {
    served s;
    s.status = status;
    s.body = framed(title, "<h1>" + escaped(title) + "</h1>\n<p>" + escaped(why) + "</p>\n");
    return s;
}

}  // namespace

served bad_request(const std::string& why) {
    return fault(400, "Bad request", why);
}

served forbidden(const std::string& why) {
    return fault(403, "Forbidden", why);
}

served not_found(const std::string& what) {
    return fault(404, "Not found", what);
}

// The server takes a 503 as a sign of a lost connection: it drops this thread's database and, for
// a page, asks once more. Use it for database failures alone.
served unavailable(const std::string& why) {
    return fault(503, "The history cannot be read now", why);
}

served json(std::string body) {
    served s;
    s.type = "application/json";
    s.body = std::move(body);
    return s;
}

// An empty value counts as not given, so a form sent with its field left blank ("q=") acts as if
// the field were absent.
std::optional<std::string> parameter(const page_query& query, const char* name) {
    const auto found = query.find(name);
    if (found == query.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second;
}

expected<std::int64_t> page_number(const page_query& query) {
    const std::optional<std::string> given = parameter(query, "page");
    if (!given) {
        return 1;
    }
    // Nine digits at most keep stoll within its range, and leave the later product of page and
    // rows a page far from overflow.
    if (given->size() > 9 || given->find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(*given) < 1) {
        return fail("'page' is no page number: " + *given);
    }
    return std::stoll(*given);
}

namespace {

// The order of the columns is the order pass_row_of reads them in, by index 0 to 6; change both
// together.
constexpr const char* k_pass_row_columns =
    "SELECT id, label, build, recorded_at, folder, runs, failing FROM passes";

pass_row pass_row_of(const history::db_row& row) {
    return {row.integer(0),
            std::string(row.text(1)),
            std::string(row.text(2)),
            std::string(row.text(3)),
            std::string(row.text(4)),
            row.integer(5),
            row.integer(6)};
}

}  // namespace

// A failure means the query failed; an empty optional inside a success means no such pass. Callers
// test both, in that order.
expected<std::optional<pass_row>> find_pass(history::database& db,
                                            const std::optional<std::string>& label) {
    std::optional<pass_row> found;
    const auto take = [&](const history::db_row& row) { found = pass_row_of(row); };
    status read;
    if (label) {
        const history::db_value key[] = {*label};
        read = db.query(std::string(k_pass_row_columns) + " WHERE label = $1", key, take);
    } else {
        read = db.query(std::string(k_pass_row_columns) + " ORDER BY id DESC LIMIT 1", {}, take);
    }
    if (!read) {
        return read.failed();
    }
    return found;
}

expected<std::vector<pass_row>> all_passes(history::database& db) {
    std::vector<pass_row> rows;
    if (status read =
            db.query(std::string(k_pass_row_columns) + " ORDER BY id", {},
                     [&](const history::db_row& row) { rows.push_back(pass_row_of(row)); });
        !read) {
        return read.failed();
    }
    return rows;
}

// "50%_a" becomes "%50\%\_a%". The backslash works as an escape in SQLite only if the query says
// ESCAPE '\'.
std::string like_anywhere(std::string_view words) {
    std::string pattern = "%";
    for (const char c : words) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

}  // namespace serve
