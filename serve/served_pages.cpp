/*
 * Answers requests for the served history: it picks a page by path, reads the database, and gives
 * back either HTML or JSON, the latter for paths under /api/. The pages costly to work out go
 * through a cache shared by the whole process and keyed by the history's count of changes. The
 * forms that mark and unmark are handled in one writing transaction, which also moves that count,
 * so pages cached before a mark are no longer found after it. Failures of the database come back
 * as served answers.
 */
#include "serve/served_pages.hpp"

#include <malloc.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "history/history_report.hpp"
#include "history/history_schema.hpp"
#include "history/history_words.hpp"
#include "history/triage_marks.hpp"
#include "report/html_text.hpp"
#include "serve/page_frame.hpp"
#include "serve/run_pages.hpp"

namespace serve {

namespace {

// The news of a pass as the history page tells it, written into memory.
expected<std::string> history_page_text(history::database& db, const report_settings& settings,
                                        const history::known_issues& known, std::int64_t last) {
    // open_memstream sets these two: the buffer grows by malloc as the report is written, and
    // belongs to this function.
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&bytes, &size);
    if (memory == nullptr) {
        return fail("no memory for the page");
    }
    const status written = history::write_history(settings, db, known,
                                                  history::history_form::served_page, memory, last);
    // The stream must be closed before the buffer is read, as bytes and size are only sure to be
    // up to date after a flush or close.
    std::fclose(memory);
    // Copied by length, not up to the first zero byte. The buffer is freed before the outcome of
    // the writing is looked at, so a failed report doesn't leak it.
    std::string text(bytes != nullptr ? bytes : "", size);
    std::free(bytes);
    if (!written) {
        return written.failed();
    }
    return text;
}

// Joins two sources of known issues: those the settings lead to and those marked in the database.
// Both the news and the group pages take their list from here, so they sort the same failures as
// known. If either source can't be read the whole call fails, rather than passing known failures
// off as news.
expected<history::known_issues> known_with_marks(history::database& db,
                                                 const report_settings& settings) {
    expected<history::known_issues> file = history::known_issues_of(settings);
    if (!file) {
        return file.failed();
    }
    expected<std::vector<history::known_mark>> marks = history::read_known_marks(db);
    if (!marks) {
        return marks.failed();
    }
    return history::with_known_marks(std::move(*file), *marks);
}

// The address of a group of a pass's news.
std::string group_address(const std::string& label, const char* kind, std::size_t n) {
    // The number is the group's position in its own list, counted from 0: the third newly failing
    // group of pass "a" gets /group?pass=a&kind=newly&n=2.
    return "/group?pass=" + query_value(label) + "&kind=" + kind + "&n=" + std::to_string(n);
}

// Runs are held as positions in the view's run_names, so the view and the positions must come from
// the same read. Nothing checks the range here.
std::string names_json(const history::history_view& v, const std::vector<std::size_t>& runs) {
    std::string out = "[";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        out += (i ? "," : "") + json_string(v.run_names[runs[i]]);
    }
    return out + "]";
}

// The position in gs goes into each group's address, so the list must be passed in the order it
// was read, neither filtered nor sorted first. Builds and bisected are null in the JSON when the
// group has none, so the keys are there either way.
std::string groups_json(const history::history_view& v, const std::vector<history::run_group>& gs,
                        const std::string& label, const char* kind) {
    std::string out = "[";
    for (std::size_t i = 0; i < gs.size(); ++i) {
        const history::run_group& g = gs[i];
        // The std::string here makes the chain of + work: two plain literals can't be added to
        // each other.
        out += std::string(i ? "," : "") +
               "{\"words\":" + json_string(history::group_words(g, history::as_is)) +
               ",\"address\":" + json_string(group_address(label, kind, i)) +
               ",\"runs\":" + names_json(v, g.runs) + ",\"builds\":" +
               (g.builds ? json_string(history::builds_words(v, *g.builds, history::as_is))
                         : std::string("null")) +
               ",\"bisected\":" +
               (g.bisected ? json_string(history::bisect_answer_words(*g.bisected))
                           : std::string("null")) +
               "}";
    }
    return out + "]";
}

// The HTML is the written history report with its links changed afterwards; the JSON is built from
// the facts themselves. Both start from the same pass and the same known issues.
served news(history::database& db, const page_context& c, const page_query& q, bool as_json) {
    expected<std::optional<pass_row>> pass = find_pass(db, parameter(q, "pass"));
    if (!pass) {
        return unavailable(pass.error());
    }
    // Two layers: the outer one fails when the database can't be read, the inner one is empty when
    // no pass matches, and only the latter is a "not found".
    if (!*pass) {
        return not_found("no pass '" + parameter(q, "pass").value_or("") + "' is recorded");
    }
    expected<history::known_issues> known = known_with_marks(db, *c.settings);
    if (!known) {
        return unavailable(known.error());
    }
    if (!as_json) {
        expected<std::string> text = history_page_text(db, *c.settings, *known, (*pass)->id);
        if (!text) {
            return unavailable(text.error());
        }
        // The served page's groups open on pages of their own; the bar leads to the others.
        std::string& page = *text;
        // Only the front of each link is replaced, so the number after the anchor stays and
        // becomes the value of n: href="#newly-3" turns into an address ending in
        // kind=newly&amp;n=3.
        for (const auto& [anchor, kind] :
             {std::pair{"<a href=\"#newly-", "newly"}, {"<a href=\"#changed-", "changed"}}) {
            const std::string to =
                "<a href=\"" +
                escaped("/group?pass=" + query_value((*pass)->label) + "&kind=" + kind + "&n=");
            // Each search starts from the top again, yet the loop ends, since the new text goes on
            // with "/group" where the anchor has "#" and so isn't found again.
            for (std::size_t at; (at = page.find(anchor)) != std::string::npos;) {
                page.replace(at, std::string_view(anchor).size(), to);
            }
        }
        // 7 is the length of "<body>\n", which puts the bar first inside the body. This and the
        // link anchors rest on the exact text the report writes; if that changes, the bar is
        // silently left out.
        if (const std::size_t body = page.find("<body>\n"); body != std::string::npos) {
            page.insert(body + 7, nav_bar());
        }
        served s;
        s.body = std::move(page);
        return s;
    }
    expected<history::history_read> read =
        history::read_history_facts(*c.settings, db, *known, (*pass)->id);
    if (!read) {
        return unavailable(read.error());
    }
    const history::history_view& v = read->view;
    const history::history_facts& f = read->facts;
    std::string known_json = "[";
    // The groups of one known issue are flattened into a single list of runs, so the JSON doesn't
    // tell which group a run came from.
    for (std::size_t i = 0; i < f.known.size(); ++i) {
        std::vector<std::size_t> runs;
        for (const history::run_group& g : f.known[i].groups) {
            runs.insert(runs.end(), g.runs.begin(), g.runs.end());
        }
        known_json += std::string(i ? "," : "") + "{\"note\":" + json_string(f.known[i].note) +
                      ",\"runs\":" + names_json(v, runs) + "}";
    }
    known_json += "]";
    // One entry for each slower figure, not for each run: only the run's position is kept of the
    // change.
    std::vector<std::size_t> slower;
    for (const history::figure_change& change : f.slower) {
        slower.push_back(change.run);
    }
    const pass_row& p = **pass;
    return json("{\"pass\":" + json_string(p.label) + ",\"build\":" + json_string(p.build) +
                ",\"recorded_at\":" + json_string(p.recorded_at) + ",\"runs\":" +
                std::to_string(p.runs) + ",\"failing\":" + std::to_string(p.failing) +
                ",\"news\":" + json_string(history::news_words(v, f, history::as_is)) +
                ",\"newly_failing\":" + groups_json(v, f.newly_failing, p.label, "newly") +
                ",\"changed\":" + groups_json(v, f.changed, p.label, "changed") + ",\"fixed\":" +
                names_json(v, f.fixed) + ",\"flaky\":" + names_json(v, f.flaky_now) +
                ",\"unstable\":" + names_json(v, f.unstable_now) + ",\"known\":" + known_json +
                ",\"slower\":" + names_json(v, slower) + "}\n");
}

// Read afresh on each request, without the cache. The JSON keeps the order in which the passes
// were read, while the table turns it round.
served passes(history::database& db, bool as_json) {
    expected<std::vector<pass_row>> read = all_passes(db);
    if (!read) {
        return unavailable(read.error());
    }
    const std::vector<pass_row>& rows = *read;
    if (as_json) {
        std::string out = "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out += std::string(i ? "," : "") + "{\"label\":" + json_string(rows[i].label) +
                   ",\"build\":" + json_string(rows[i].build) +
                   ",\"recorded_at\":" + json_string(rows[i].recorded_at) +
                   ",\"runs\":" + std::to_string(rows[i].runs) +
                   ",\"failing\":" + std::to_string(rows[i].failing) + "}";
        }
        return json(out + "]\n");
    }
    std::string body = "<h1>Passes: " + history::count_words(rows.size()) +
                       "</h1>\n<div class=\"wide\"><table class=\"passes\" id=\"passes\"><tr>"
                       "<th>pass</th><th>build</th><th>recorded</th><th>runs</th>"
                       "<th>failing</th><th>against the pass before</th></tr>\n";
    // Counts down without letting the unsigned index go below 0: with 3 rows the body sees 2, 1,
    // 0. The row before in reading order is the one compared against, so row 2 links from row 1,
    // and row 0 gets no link. This needs all_passes to give the oldest first.
    for (std::size_t i = rows.size(); i-- > 0;) {
        const pass_row& r = rows[i];
        body += "<tr><td><a href=\"/news?pass=" + escaped(query_value(r.label)) + "\">" +
                escaped(r.label) + "</a></td><td>" + escaped(r.build) + "</td><td>" +
                escaped(r.recorded_at) + "</td><td>" + history::count_words(r.runs) + "</td><td>" +
                history::count_words(r.failing) + "</td><td>" +
                (i > 0 ? "<a href=\"/compare?from=" + escaped(query_value(rows[i - 1].label)) +
                             "&amp;to=" + escaped(query_value(r.label)) + "\">compare</a>"
                       : std::string()) +
                "</td></tr>\n";
    }
    served s;
    s.body = framed("Passes", body + "</table></div>\n");
    return s;
}

// The known marks in force, each with its form to take it back.
served known_page(history::database& db, const page_context& c, bool as_json) {
    expected<std::vector<history::known_mark>> marks = history::read_known_marks(db);
    if (!marks) {
        return unavailable(marks.error());
    }
    if (as_json) {
        std::string out = "[";
        for (std::size_t i = 0; i < marks->size(); ++i) {
            const history::known_mark& m = (*marks)[i];
            out += std::string(i ? "," : "") + "{\"id\":" + std::to_string(m.id) +
                   ",\"line\":" + json_string(m.line) + ",\"note\":" + json_string(m.note) +
                   ",\"link\":" + json_string(m.link) +
                   ",\"marked_by\":" + json_string(m.marked_by) +
                   ",\"marked_at\":" + json_string(m.marked_at) + "}";
        }
        return json(out + "]\n");
    }
    std::string body = "<h1>Known from the served history: " + history::count_words(marks->size()) +
                       "</h1>\n<ul class=\"known-marks\">\n";
    for (const history::known_mark& m : *marks) {
        body +=
            "<li><q>" + escaped(m.line) + "</q>: " + escaped(m.note) +
            (m.link.empty() ? std::string()
                            : " <a href=\"" + escaped(m.link) + "\">" + escaped(m.link) + "</a>") +
            " <small>(" + escaped(m.marked_by) + ", " + escaped(m.marked_at) + ")</small>";
        // The forms are shown only where this server takes writes; elsewhere the page is just a
        // list.
        if (c.writes) {
            body +=
                "<form class=\"triage\" method=\"post\" action=\"/triage/unmark\">"
                "<input type=\"hidden\" name=\"form\" value=\"" +
                escaped(c.form_token) + "\"><input type=\"hidden\" name=\"id\" value=\"" +
                std::to_string(m.id) +
                "\"><input name=\"who\" placeholder=\"who\" required>"
                "<input name=\"token\" type=\"password\" placeholder=\"token\" required>"
                "<button>take back</button></form>";
        }
        body += "</li>\n";
    }
    served s;
    s.body = framed("Known", body + "</ul>\n");
    return s;
}

// The pages that read the covered passes whole, kept for the state of the history they were
// made from: a night's news is worked out once per recording or mark, not per reader.
class page_cache {
  public:
    // Gives back a copy, so the page stays good after the lock is let go, even if another thread
    // empties the map.
    std::optional<served> find(const std::string& key) {
        const std::lock_guard<std::mutex> held(mutex_);
        const auto found = pages_.find(key);
        return found == pages_.end() ? std::nullopt : std::optional<served>(found->second);
    }
    void keep(const std::string& key, const served& s) {
        const std::lock_guard<std::mutex> held(mutex_);
        // At 256 pages everything is dropped at once. Pages of earlier states of the history are
        // not asked for again, so this is also what clears them out. The page just made is added
        // after the clearing and survives it.
        if (pages_.size() >= k_most_pages) {
            pages_.clear();
        }
        // If two threads made the same page at once, the first one kept stays; emplace leaves an
        // existing entry alone.
        pages_.emplace(key, s);
    }

  private:
    static constexpr std::size_t k_most_pages = 256;
    std::mutex mutex_;
    std::map<std::string, served> pages_;
};

// One cache for the process, made on first use, which C++ guarantees to happen once even with
// several threads. The keys don't name a database, so all callers must serve the same history.
page_cache& cached_pages() {
    static page_cache cache;
    return cache;
}

// The page from the cache where the history is as it was when it was made (its count of
// changes, which every recording, mark and bisection moves); else made, and kept when it
// was made whole.
template <typename make>
served cached(history::database& db, const std::string& path, const page_query& q, make made) {
    // The count is read before the page is made. Should the history change in between, a newer
    // page is kept under the old count, which does no lasting harm; the other way round, an old
    // page could be kept under the new count and go on being served.
    const expected<std::int64_t> changes = history::changes_of(db);
    if (!changes) {
        return unavailable(changes.error());
    }
    // With 12 changes, /news for pass "a" has the key "12/news", a \x1f, then "pass=a". The path
    // is the full one, with /api, so HTML and JSON are kept apart. The separator keeps
    // neighbouring parameters from running together.
    std::string key = std::to_string(*changes) + path;
    for (const auto& [name, value] : q) {
        key += "\x1f" + name + "=" + value;
    }
    if (std::optional<served> kept = cached_pages().find(key)) {
        return *kept;
    }
    // Made without holding the cache's lock, so a slow page doesn't hold up readers of others.
    served s = made();
    // What is not there stays not there as long as the history stays as it is.
    if (s.status == 200 || s.status == 404) {
        cached_pages().keep(key, s);
    }
    // A night's facts are large and short-lived: what they took goes back to the system.
    malloc_trim(0);
    return s;
}

}  // namespace

// Empty when no page has this path, which leaves the answer to the caller.
std::optional<served> page(history::database& db, const page_context& c, const std::string& path,
                           const page_query& q) {
    const bool as_json = path.rfind("/api/", 0) == 0;
    // Cuts 4 characters, not the 5 of "/api/", to keep the slash: /api/news becomes /news.
    const std::string name = as_json ? path.substr(4) : path;
    if (name == "/news") {
        return cached(db, path, q, [&] { return news(db, c, q, as_json); });
    }
    if (name == "/passes") {
        return passes(db, as_json);
    }
    if (name == "/known") {
        return known_page(db, c, as_json);
    }
    if (name == "/grid") {
        return grid_page(db, c, q, as_json);
    }
    if (name == "/run") {
        return run_page(db, c, q, as_json);
    }
    if (name == "/compare") {
        return compare_page(db, q, as_json);
    }
    if (name == "/group") {
        // The known issues are read inside the lambda, so a page found in the cache costs no such
        // read. Capturing by reference is fine because cached() calls the lambda before it
        // returns.
        return cached(db, path, q, [&] {
            expected<history::known_issues> known = known_with_marks(db, *c.settings);
            if (!known) {
                return unavailable(known.error());
            }
            return group_page(db, c, *known, q, as_json);
        });
    }
    // A snapshot is a file, with no JSON form, so /api/snapshot falls through to no page.
    if (name == "/snapshot" && !as_json) {
        return snapshot_file(db, q);
    }
    return std::nullopt;
}

// Each branch checks its own fields and writes its mark; the shared end then notes the change,
// commits and redirects. A return before the commit leaves the transaction uncommitted.
served triage(history::database& db, const page_context&, const std::string& path,
              const page_query& form) {
    const std::optional<std::string> who = parameter(form, "who");
    if (!who) {
        return bad_request("say who marks it ('who')");
    }
    expected<history::transaction> writing =
        history::transaction::begin(db, history::transaction::kind::writing);
    if (!writing) {
        return unavailable(writing.error());
    }
    status done;
    if (path == "/triage/known") {
        const std::optional<std::string> line = parameter(form, "line");
        if (!line) {
            return bad_request("no failure line to mark ('line')");
        }
        // Filled by position, so changing the order of the fields in known_mark would put these
        // values in the wrong places.
        history::known_mark mark{
            0,    *line, parameter(form, "note").value_or(""), parameter(form, "link").value_or(""),
            *who, ""};
        if (!mark.link.empty() && mark.link.rfind("https://", 0) != 0 &&
            mark.link.rfind("http://", 0) != 0) {
            return bad_request("a link is an http:// or https:// address");
        }
        expected<std::int64_t> added = history::add_known_mark(db, mark);
        done = added ? status{} : status(added.failed());
    } else if (path == "/triage/unmark") {
        const std::optional<std::string> id = parameter(form, "id");
        // Digits only, so no sign or space gets through, and at most 18 of them: the largest,
        // 999999999999999999, still fits a 64-bit integer, so stoll can't throw for range.
        if (!id || id->size() > 18 || id->find_first_not_of("0123456789") != std::string::npos) {
            return bad_request("no mark to take back ('id')");
        }
        done = history::remove_known_mark(db, std::stoll(*id), *who);
        if (!done) {
            return not_found(done.error());
        }
    } else if (path == "/triage/alarm") {
        const std::optional<std::string> verdict = parameter(form, "verdict");
        const std::optional<std::string> run = parameter(form, "run");
        if (!verdict || (*verdict != "noise" && *verdict != "accepted") || !run) {
            return bad_request("an alarm is marked 'noise' or 'accepted', of a run ('run')");
        }
        expected<std::optional<pass_row>> pass = find_pass(db, parameter(form, "pass"));
        if (!pass || !*pass) {
            return not_found("no such pass");
        }
        done = history::add_alarm_mark(db, (*pass)->id, {"", *run, *verdict, *who, ""});
    } else {
        return not_found("no such form");
    }
    if (done) {
        // Moves the count that cached() keys its pages by, in the same transaction as the mark, so
        // the two are seen together. Without it the news and group pages would go on being served
        // as they were before the mark.
        done = history::note_change(db);
    }
    if (!done) {
        return unavailable(done.error());
    }
    if (status committed = writing->commit(); !committed) {
        return unavailable(committed.error());
    }
    served s;
    // 303 makes the browser fetch the next page with a GET, so reloading it doesn't send the form
    // again. An alarm leads back to its run, the other two to the list of known marks.
    s.status = 303;
    s.location = path == "/triage/alarm"
                     ? "/run?name=" + query_value(parameter(form, "run").value_or(""))
                     : "/known";
    return s;
}

}  // namespace serve
