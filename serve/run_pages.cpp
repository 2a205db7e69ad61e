/*
 * Makes the pages for a pass's runs, one run, two passes compared and one group of runs, and hands
 * out snapshot images. Each checks its parameters before it asks the database, then answers 400
 * for a bad parameter, 404 for something not recorded and 503 when a database read fails. The
 * pages gather their rows first and write them either as JSON or as escaped HTML in the shared
 * frame. Nothing is written to the database here: the triage forms carry the page context's form
 * token and post to the server's triage addresses.
 */
#include "serve/run_pages.hpp"

#include <algorithm>
#include <sstream>

#include "common/files.hpp"
#include "common/platform.hpp"
#include "history/bisections.hpp"
#include "history/history_plots.hpp"
#include "history/history_report.hpp"
#include "history/history_words.hpp"
#include "history/page_pictures.hpp"
#include "history/triage_marks.hpp"
#include "report/html_text.hpp"
#include "report/snapshot_pair.hpp"
#include "serve/page_frame.hpp"

namespace serve {

namespace {

// The words of the filter: at most a few, each matched anywhere in a run's name, source
// file, findings, captured standard error or its machine's components.
constexpr std::size_t k_most_words = 8;

// The name is encoded twice in the address, first as a query value and then for the HTML
// attribute, but only once as the text of the link.
std::string run_link(const std::string& name) {
    return "<a href=\"/run?name=" + escaped(query_value(name)) + "\">" + escaped(name) + "</a>";
}

// A failed run without a recorded exit code reads "failed, exit code -".
std::string outcome_words(bool failing, const std::optional<std::string>& exitcode) {
    return failing ? "failed, exit code " + exitcode.value_or("-") : std::string("passed");
}

}  // namespace

// Builds one SQL condition from the outcome and the words, reads one page of matching runs by
// name, and works out the total beside it. Values are bound, never pasted into the SQL; only fixed
// text and placeholder numbers are joined to it.
served grid_page(history::database& db, const page_context&, const page_query& q, bool as_json) {
    const expected<std::int64_t> number = page_number(q);
    if (!number) {
        return bad_request(number.error());
    }
    // Only these three words get past this check, which is why `show` can later go into the links
    // without escaping.
    const std::string show = parameter(q, "show").value_or("all");
    if (show != "all" && show != "failing" && show != "passing") {
        return bad_request("'show' is all, failing or passing");
    }
    std::vector<std::string> words;
    // Reading by >> splits at any white space and yields no empty words, so blanks alone mean no
    // filter at all.
    std::istringstream typed(parameter(q, "q").value_or(""));
    for (std::string word; typed >> word;) {
        words.push_back(word);
    }
    if (words.size() > k_most_words) {
        return bad_request("at most " + std::to_string(k_most_words) + " words");
    }
    // The pass, its count and its page of one state of the database.
    expected<history::transaction> reading =
        history::transaction::begin(db, history::transaction::kind::reading);
    if (!reading) {
        return unavailable(reading.error());
    }
    expected<std::optional<pass_row>> pass = find_pass(db, parameter(q, "pass"));
    if (!pass) {
        return unavailable(pass.error());
    }
    // Without a 'pass' parameter find_pass takes the latest, so this is also the answer while no
    // pass is recorded, with an empty name between the quotes.
    if (!*pass) {
        return not_found("no pass '" + parameter(q, "pass").value_or("") + "' is recorded");
    }
    // The place of a value here is its placeholder's number: the pass is $1, the words follow from
    // $2, and the limit and offset come last. The component condition relies on the pass staying
    // $1.
    std::vector<history::db_value> values = {(*pass)->id};
    std::string where = " WHERE pr.pass_id = $1";
    if (show != "all") {
        where += show == "failing" ? " AND o.failing = 1" : " AND o.failing = 0";
    }
    // Both engines look for a word in any case: SQLite's LIKE does, PostgreSQL's ILIKE is
    // the one its text index answers.
    const char* const alike =
        db.engine() == history::db_engine::postgresql ? " ILIKE $" : " LIKE $";
    // The longest word, most likely the rarest, picks the runs; the others are looked for
    // in those runs alone, so that a word nearly every text holds reads no text but theirs.
    std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    // Left open on purpose: each use adds the LIKE and then two closing brackets, one for this IN
    // and one for the whole AND group. The machines come from the listing that belongs to the
    // pass, not from any other listing.
    const std::string components =
        " OR o.machine IN (SELECT lm.machine FROM listing_machines lm JOIN component_sets cs ON"
        " cs.id = lm.set_id WHERE lm.listing_id = (SELECT listing_id FROM passes WHERE id = $1)"
        " AND cs.names";
    for (const std::string& word : words) {
        // Compares addresses, not texts, so a word typed twice still picks only once. This holds
        // because `word` is a reference into the vector, which must not change during the loop.
        const bool picks = &word == &words.front();
        // Bound before its number is taken: the first word makes the size 2 and gives " LIKE $2
        // ESCAPE '\'" on SQLite. One bound pattern then serves all five places the word is looked
        // for.
        values.emplace_back(like_anywhere(word));
        const std::string like = alike + std::to_string(values.size()) + " ESCAPE '\\'";
        if (picks) {
            // Each place asked once, not once a run: the names, source files, texts,
            // findings and machines that hold the word, then the pass's runs among them.
            where += " AND (pr.run_id IN (SELECT id FROM runs WHERE name" + like +
                     ") OR o.id IN (SELECT id FROM outcomes WHERE sourcefile" + like +
                     ") OR o.stderr_id IN (SELECT id FROM texts WHERE body" + like +
                     ") OR o.id IN (SELECT outcome_id FROM outcome_results WHERE findings" + like +
                     ")" + components + like + "))";
        } else {
            // Counted, not asked whether any exists: a count is asked of each run, where
            // PostgreSQL would gather every text holding the word beforehand.
            where += " AND (r.name" + like + " OR o.sourcefile" + like +
                     " OR (SELECT count(*) FROM texts t WHERE t.id = o.stderr_id AND t.body" +
                     like +
                     ") > 0 OR (SELECT count(*) FROM outcome_results x WHERE x.outcome_id = o.id"
                     " AND x.findings" +
                     like + ") > 0" + components + like + "))";
        }
    }
    const std::string from =
        " FROM pass_runs pr JOIN runs r ON r.id = pr.run_id JOIN outcomes o ON o.id ="
        " pr.outcome_id";
    // Without words the pass's own counts tell how many runs there are; with them the page
    // counts its matches as it finds them, and only a page past the last asks again.
    std::int64_t total = show == "all"       ? (*pass)->runs
                         : show == "failing" ? (*pass)->failing
                                             : (*pass)->runs - (*pass)->failing;
    // Decides both whether the query has a fifth column and whether the callback may read it.
    const bool counted_by_page = !words.empty();
    struct row {
        std::string name, sourcefile;
        bool failing;
        std::optional<std::string> exitcode;
    };
    std::vector<row> rows;
    // Remembers how many values belong to the conditions, so that the count further down can drop
    // the limit and offset, which it has no placeholders for.
    const std::size_t conditions = values.size();
    // With one word the values are pass, word, limit and offset, so the query ends in LIMIT $3
    // OFFSET $4. Page 1 gives offset 0, page 3 skips two full pages.
    values.emplace_back(k_rows_a_page);
    values.emplace_back((*number - 1) * k_rows_a_page);
    if (status read =
            db.query("SELECT r.name, COALESCE(o.sourcefile, ''), o.failing, o.exitcode" +
                         std::string(counted_by_page ? ", count(*) OVER ()" : "") + from + where +
                         " ORDER BY r.name LIMIT $" + std::to_string(values.size() - 1) +
                         " OFFSET $" + std::to_string(values.size()),
                     values,
                     [&](const history::db_row& r) {
                         rows.push_back({std::string(r.text(0)), std::string(r.text(1)),
                                         r.integer(2) != 0, r.optional_text(3)});
                         // The window count covers all matching rows before LIMIT cuts them, so
                         // every row carries the same total.
                         if (counted_by_page) {
                             total = r.integer(4);
                         }
                     });
        !read) {
        return unavailable(read.error());
    }
    // With no row there is nothing to carry the count: either nothing matches or the page lies
    // past the last. Asking again tells the two apart, so that the page can still show the right
    // total.
    if (counted_by_page && rows.empty()) {
        values.resize(conditions);
        total = 0;
        if (status read = db.query("SELECT count(*)" + from + where, values,
                                   [&](const history::db_row& row) { total = row.integer(0); });
            !read) {
            return unavailable(read.error());
        }
    }
    // Rounds up: if a page held 100 rows, 201 runs would give (201 + 99) / 100 = 3 pages. An empty
    // result still counts as one page, so it reads "page 1 of 1".
    const std::int64_t pages =
        std::max<std::int64_t>(1, (total + k_rows_a_page - 1) / k_rows_a_page);
    if (as_json) {
        std::string out = "{\"pass\":" + json_string((*pass)->label) +
                          ",\"total\":" + std::to_string(total) +
                          ",\"page\":" + std::to_string(*number) +
                          ",\"pages\":" + std::to_string(pages) + ",\"runs\":[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out += std::string(i ? "," : "") + "{\"name\":" + json_string(rows[i].name) +
                   ",\"sourcefile\":" + json_string(rows[i].sourcefile) +
                   ",\"failing\":" + (rows[i].failing ? "true" : "false") + "}";
        }
        return json(out + "]}\n");
    }
    // The text as typed, not the sorted words, so that the search field and the page links repeat
    // what the reader wrote.
    const std::string typed_words = parameter(q, "q").value_or("");
    std::string body =
        "<h1>Runs of '" + escaped((*pass)->label) +
        "'</h1>\n<form class=\"filter\" method=\"get\" "
        "action=\"/grid\"><input type=\"hidden\" name=\"pass\" value=\"" +
        escaped((*pass)->label) +
        "\"><input id=\"filter\" type=\"search\" name=\"q\" size=\"40\" "
        "value=\"" +
        escaped(typed_words) +
        "\" placeholder=\"run, source file, component, finding or error text\" aria-label=\"show "
        "the runs whose name, source file, component, findings or error text hold these "
        "words\"> <select name=\"show\" aria-label=\"outcome\">";
    for (const char* option : {"all", "failing", "passing"}) {
        body += std::string("<option") + (show == option ? " selected" : "") + ">" + option +
                "</option>";
    }
    body += "</select> <button>show</button></form>\n<p id=\"shown\">" +
            history::count_words(static_cast<std::size_t>(total)) +
            (total == 1 ? " run" : " runs") + ", page " + std::to_string(*number) + " of " +
            std::to_string(pages) +
            "</p>\n<div class=\"wide\"><table class=\"passes\" id=\"runs\"><tr><th>run</th><th>"
            "source</th><th>in '" +
            escaped((*pass)->label) + "'</th></tr>\n";
    for (const row& r : rows) {
        body += "<tr><td>" + run_link(r.name) + "</td><td>" + escaped(r.sourcefile) +
                "</td><td class=\"" + (r.failing ? "f" : "p") + "\">" +
                escaped(outcome_words(r.failing, r.exitcode)) + "</td></tr>\n";
    }
    body += "</table></div>\n<p class=\"pages\">";
    // Carries the pass by its label, along with the filter and outcome. A reader who began at the
    // latest pass thus stays in the same one when a newer pass is recorded meanwhile.
    const auto page_link = [&](std::int64_t to, const char* words) {
        return "<a rel=\"" + std::string(to < *number ? "prev" : "next") +
               "\" href=\"/grid?pass=" + escaped(query_value((*pass)->label)) +
               "&amp;q=" + escaped(query_value(typed_words)) + "&amp;show=" + show +
               "&amp;page=" + std::to_string(to) + "\">" + words + "</a> ";
    };
    // The first page gets no earlier link, and the last page, or one past it, no later link.
    if (*number > 1) {
        body += page_link(*number - 1, "earlier runs");
    }
    if (*number < pages) {
        body += page_link(*number + 1, "later runs");
    }
    served s;
    s.body = framed("Runs", body + "</p>\n");
    return s;
}

// Reads the run's row in each pass that has it, oldest first. The plot and JSON keep that order;
// the table turns it round. The alarm form is added only when the server accepts writes.
served run_page(history::database& db, const page_context& c, const page_query& q, bool as_json) {
    const std::optional<std::string> name = parameter(q, "name");
    if (!name) {
        return bad_request("which run ('name')");
    }
    // An empty figure means the pass recorded none, which is kept apart from a measured 0 all the
    // way to the page.
    struct pass_of_run {
        std::string label, recorded_at;
        bool failing;
        std::optional<std::string> exitcode;
        std::optional<std::int64_t> wall, cpu, peak;
        bool snapshot;
    };
    std::vector<pass_of_run> passes;
    const history::db_value key[] = {*name};
    // SQLite keeps the written order of a CROSS JOIN: the name finds the run first, then each pass
    // is paired with it, and pass_runs is looked up by both ids. To PostgreSQL these are plain
    // joins narrowed by WHERE.
    if (status read =
            db.query("SELECT p.label, p.recorded_at, o.failing, o.exitcode, pr.wall_ms, pr.cpu_ms,"
                     " pr.peak_kib, o.snapshot_path FROM runs r CROSS JOIN passes p CROSS JOIN"
                     " pass_runs pr JOIN outcomes o ON o.id = pr.outcome_id WHERE r.name = $1 AND"
                     " pr.pass_id = p.id AND pr.run_id = r.id ORDER BY p.id",
                     key,
                     [&](const history::db_row& r) {
                         const auto number = [&](int c) {
                             return r.is_null(c) ? std::optional<std::int64_t>() : r.integer(c);
                         };
                         passes.push_back({std::string(r.text(0)), std::string(r.text(1)),
                                           r.integer(2) != 0, r.optional_text(3), number(4),
                                           number(5), number(6), !r.is_null(7)});
                     });
        !read) {
        return unavailable(read.error());
    }
    // A run that is known but belongs to no pass gives no row either, and gets the same answer.
    if (passes.empty()) {
        return not_found("no run '" + *name + "' is recorded");
    }
    if (as_json) {
        std::string out = "{\"run\":" + json_string(*name) + ",\"passes\":[";
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const pass_of_run& p = passes[i];
            // A figure that was not recorded becomes JSON null, not 0.
            const auto figure = [](const std::optional<std::int64_t>& v) {
                return v ? std::to_string(*v) : std::string("null");
            };
            out += std::string(i ? "," : "") + "{\"pass\":" + json_string(p.label) +
                   ",\"failing\":" + (p.failing ? "true" : "false") + ",\"exitcode\":" +
                   (p.exitcode ? json_string(*p.exitcode) : std::string("null")) +
                   ",\"wall_ms\":" + figure(p.wall) + ",\"cpu_ms\":" + figure(p.cpu) +
                   ",\"peak_kib\":" + figure(p.peak) + "}";
        }
        return json(out + "]}\n");
    }
    std::vector<std::string> labels, recorded;
    history::plot_line cpu{"processor", "processor time", {}};
    bool measured = false;
    for (const pass_of_run& p : passes) {
        labels.push_back(p.label);
        recorded.push_back(p.recorded_at);
        // A pass without a figure still adds an empty entry, so that the figures stay in step with
        // the labels and dates at the same index.
        cpu.figures.push_back(p.cpu ? std::optional(static_cast<std::size_t>(*p.cpu))
                                    : std::nullopt);
        measured = measured || p.cpu.has_value();
    }
    std::string body =
        "<h1>" + escaped(*name) + ": " + history::passes_count_words(passes.size()) + "</h1>\n";
    // No plot is drawn when not one pass has a processor time; a single measured pass is enough to
    // draw it.
    if (measured) {
        body += history::svg_plot(history::plot_passes(labels, recorded), "run-plot", {cpu},
                                  history::plot_scale::fitted, history::k_seconds_unit);
    }
    body +=
        "<div class=\"wide\"><table class=\"passes\" id=\"run-passes\"><tr><th>pass</th>"
        "<th>outcome</th><th>wall</th><th>processor</th><th>peak</th><th>snapshot</th></tr>\n";
    // Newest pass first. The test runs before the decrement, so the body sees size - 1 down to 0
    // and the unsigned index is never used after it wraps.
    for (std::size_t i = passes.size(); i-- > 0;) {
        const pass_of_run& p = passes[i];
        const auto seconds = [](const std::optional<std::int64_t>& ms) {
            return ms ? seconds_text(*ms) + " s" : std::string("-");
        };
        body +=
            "<tr><td><a href=\"/news?pass=" + escaped(query_value(p.label)) + "\">" +
            escaped(p.label) + "</a></td><td class=\"" + (p.failing ? "f" : "p") + "\">" +
            escaped(outcome_words(p.failing, p.exitcode)) + "</td><td>" + seconds(p.wall) +
            "</td><td>" + seconds(p.cpu) + "</td><td>" +
            (p.peak ? memory_text(*p.peak) : std::string("-")) + "</td><td>" +
            (p.snapshot ? "<a href=\"" + escaped(history::served_snapshot_address(p.label, *name)) +
                              "\">snapshot</a>"
                        : std::string()) +
            "</td></tr>\n";
    }
    body += "</table></div>\n";
    // What the team said of its alarms of slower or larger, and the form to say it.
    expected<std::vector<history::alarm_mark>> alarms = history::read_alarm_marks(db);
    if (!alarms) {
        return unavailable(alarms.error());
    }
    std::string said;
    // The marks of all runs are read and those of this run picked here; the heading appears only
    // if at least one was found.
    for (const history::alarm_mark& a : *alarms) {
        if (a.run_name == *name) {
            said += "<li>'" + escaped(a.pass_label) + "': " + escaped(a.verdict) + " <small>(" +
                    escaped(a.marked_by) + ", " + escaped(a.marked_at) + ")</small></li>";
        }
    }
    if (!said.empty()) {
        body += "<h2>Its alarms of slower or larger</h2>\n<ul class=\"alarms\">" + said + "</ul>\n";
    }
    // The hidden fields name the run and its latest pass, the last of the list, which cannot be
    // empty here. The form token comes with the page, while the person types the other token; the
    // server checks both before it marks anything.
    if (c.writes) {
        body +=
            "<form class=\"triage\" id=\"mark-alarm\" method=\"post\" action=\"/triage/alarm\">"
            "<input type=\"hidden\" name=\"form\" value=\"" +
            escaped(c.form_token) + "\"><input type=\"hidden\" name=\"run\" value=\"" +
            escaped(*name) + "\"><input type=\"hidden\" name=\"pass\" value=\"" +
            escaped(passes.back().label) + "\">its alarm in '" + escaped(passes.back().label) +
            "': <select name=\"verdict\"><option>noise</option><option>accepted</option>"
            "</select><input name=\"who\" placeholder=\"who\" required><input name=\"token\" "
            "type=\"password\" placeholder=\"token\" required><button>mark the alarm</button>"
            "</form>\n";
    }
    served s;
    s.body = framed(*name, body);
    return s;
}

// Sorts runs into five lists: runs in both passes by how their outcomes differ, then those in only
// one of them. Both labels must be given; there is no falling back to the latest pass here.
served compare_page(history::database& db, const page_query& q, bool as_json) {
    const std::optional<std::string> from_label = parameter(q, "from");
    const std::optional<std::string> to_label = parameter(q, "to");
    if (!from_label || !to_label) {
        return bad_request("compare which passes ('from' and 'to')");
    }
    expected<std::optional<pass_row>> from = find_pass(db, from_label);
    expected<std::optional<pass_row>> to = find_pass(db, to_label);
    if (!from || !to) {
        return unavailable(!from ? from.error() : to.error());
    }
    // If both labels are unknown, the answer names the 'from' one.
    if (!*from || !*to) {
        return not_found("no pass '" + (!*from ? *from_label : *to_label) + "' is recorded");
    }
    expected<history::transaction> reading =
        history::transaction::begin(db, history::transaction::kind::reading);
    if (!reading) {
        return unavailable(reading.error());
    }
    std::map<std::string, std::vector<std::string>> lists;
    for (const char* kind : {"newly failing", "fixed", "changed", "added", "missing"}) {
        lists[kind];
    }
    const history::db_value both[] = {(*from)->id, (*to)->id};
    // Runs that share the same outcome row in both passes are left out by the query, so only real
    // candidates arrive. If a digest is NULL the comparison is not true and CASE gives 0, so such
    // a pair counts as changed unless its failing state decides first.
    if (status read = db.query(
            "SELECT r.name, oa.failing, ob.failing, CASE WHEN oa.compared_digest ="
            " ob.compared_digest THEN 1 ELSE 0 END FROM pass_runs a JOIN pass_runs b ON"
            " b.run_id = a.run_id AND b.pass_id = $2 JOIN outcomes oa ON oa.id = a.outcome_id"
            " JOIN outcomes ob ON ob.id = b.outcome_id JOIN runs r ON r.id = a.run_id"
            " WHERE a.pass_id = $1 AND a.outcome_id <> b.outcome_id ORDER BY r.name",
            both,
            [&](const history::db_row& r) {
                const bool before = r.integer(1) != 0, now = r.integer(2) != 0;
                // The failing state goes before the digest: passed then failed is "newly failing"
                // even though the digests may differ too. The same state with equal digests gives
                // no kind, and the run is not listed.
                const char* kind = !before && now      ? "newly failing"
                                   : before && !now    ? "fixed"
                                   : r.integer(3) == 0 ? "changed"
                                                       : nullptr;
                if (kind != nullptr) {
                    lists[kind].emplace_back(r.text(0));
                }
            });
        !read) {
        return unavailable(read.error());
    }
    // One query used twice with the ids swapped: $1 is the pass whose runs are listed, $2 the one
    // that lacks them. "added" takes index 1, the 'to' pass, and looks for what 'from' lacks;
    // "missing" does the reverse.
    for (const auto& [kind, first, second] :
         {std::tuple{"added", 1, 0}, std::tuple{"missing", 0, 1}}) {
        const history::db_value pair[] = {both[first], both[second]};
        if (status read = db.query(
                "SELECT r.name FROM pass_runs b JOIN runs r ON r.id = b.run_id WHERE"
                " b.pass_id = $1 AND NOT EXISTS (SELECT 1 FROM pass_runs a WHERE a.pass_id = $2"
                " AND a.run_id = b.run_id) ORDER BY r.name",
                pair, [&](const history::db_row& r) { lists[kind].emplace_back(r.text(0)); });
            !read) {
            return unavailable(read.error());
        }
    }
    // Fixes the order shown to readers; going through the map would give alphabetical order, with
    // "added" first.
    const char* const order[] = {"newly failing", "fixed", "changed", "added", "missing"};
    if (as_json) {
        std::string out =
            "{\"from\":" + json_string((*from)->label) + ",\"to\":" + json_string((*to)->label);
        for (const char* kind : order) {
            // Only the key is changed, "newly failing" to "newly_failing"; the map is still asked
            // by the name with the space.
            std::string key = kind;
            std::replace(key.begin(), key.end(), ' ', '_');
            out +=
                ",\"" + key + "\":{\"count\":" + std::to_string(lists[kind].size()) + ",\"runs\":[";
            // The count beside it is the full one, while the names stop at one page's worth. A
            // reader of the JSON can tell a shortened list by comparing the two.
            for (std::size_t i = 0; i < lists[kind].size() && i < k_rows_a_page; ++i) {
                out += (i ? "," : "") + json_string(lists[kind][i]);
            }
            out += "]}";
        }
        return json(out + "}\n");
    }
    std::string body = "<h1>From '" + escaped((*from)->label) + "' to '" + escaped((*to)->label) +
                       "'</h1>\n<ul class=\"counts\">";
    for (const char* kind : order) {
        // The anchor is the kind's first word: "newly failing" links to #newly. A kind without a
        // space is taken whole, since find then gives npos. The headings below cut their ids the
        // same way and must go on matching.
        body += "<li><a href=\"#" + std::string(kind).substr(0, std::string(kind).find(' ')) +
                "\"><b>" + history::count_words(lists[kind].size()) + "</b> " + kind + "</a></li>";
    }
    body += "</ul>\n";
    for (const char* kind : order) {
        const std::vector<std::string>& runs = lists[kind];
        body += "<h2 id=\"" + std::string(kind).substr(0, std::string(kind).find(' ')) + "\">" +
                kind + ": " + history::runs_words(runs.size()) + "</h2>\n<ul class=\"runs\">";
        for (std::size_t i = 0; i < runs.size() && i < k_rows_a_page; ++i) {
            body += "<li>" + run_link(runs[i]) + "</li>";
        }
        // Tested before subtracting, so that the unsigned difference cannot wrap when the list is
        // short.
        if (runs.size() > static_cast<std::size_t>(k_rows_a_page)) {
            body += "<li>and " + history::count_words(runs.size() - k_rows_a_page) + " more</li>";
        }
        body += "</ul>\n";
    }
    served s;
    s.body = framed("Compared", body);
    return s;
}

// Finds a group by its place in the newly failing or changed groups of a pass, then shows its runs
// and how often they failed in each pass. The number means nothing without the same kind and pass.
served group_page(history::database& db, const page_context& c, const history::known_issues& known,
                  const page_query& q, bool as_json) {
    const std::string kind = parameter(q, "kind").value_or("newly");
    const std::optional<std::string> n = parameter(q, "n");
    // Six digits at most, so stoul below can neither throw nor overflow. Numbers start at 0, as
    // the value is used directly as an index.
    if ((kind != "newly" && kind != "changed") || !n || n->size() > 6 ||
        n->find_first_not_of("0123456789") != std::string::npos) {
        return bad_request("which group: 'kind' newly or changed, and its number 'n'");
    }
    expected<std::optional<pass_row>> pass = find_pass(db, parameter(q, "pass"));
    if (!pass) {
        return unavailable(pass.error());
    }
    if (!*pass) {
        return not_found("no such pass");
    }
    // The facts are worked out for the chosen pass, not always the latest, and the group number
    // counts within the lists this read returns.
    expected<history::history_read> read =
        history::read_history_facts(*c.settings, db, known, (*pass)->id);
    if (!read) {
        return unavailable(read.error());
    }
    const std::vector<history::run_group>& groups =
        kind == "newly" ? read->facts.newly_failing : read->facts.changed;
    const std::size_t at = std::stoul(*n);
    if (at >= groups.size()) {
        return not_found("no such group in '" + (*pass)->label + "'");
    }
    // Both are references into `read`, which must live until the page is written.
    const history::run_group& g = groups[at];
    const history::history_view& v = read->view;
    // How many of its runs failed in each pass, over all of them.
    std::vector<history::db_value> names;
    std::string list;
    // Three runs give "$1, $2, $3" with one bound name each. At most 500 names are bound, so the
    // counts per pass cover at most the group's first 500 runs; the list of runs itself is not
    // cut.
    for (const std::size_t run : g.runs) {
        if (names.size() == 500) {
            break;
        }
        names.emplace_back(v.run_names[run]);
        list += (list.empty() ? "$" : ", $") + std::to_string(names.size());
    }
    std::vector<std::pair<std::string, std::int64_t>> failing;
    // Counts failing runs alone, so a pass in which none of them failed gives no row and does not
    // appear in the list. The order of ids puts the oldest pass first.
    if (status counted = db.query(
            "SELECT p.label, count(*) FROM runs r CROSS JOIN passes p CROSS JOIN pass_runs pr"
            " JOIN outcomes o ON o.id = pr.outcome_id WHERE o.failing = 1 AND r.name IN (" +
                list +
                ") AND pr.pass_id = p.id AND pr.run_id = r.id GROUP BY p.id, p.label"
                " ORDER BY p.id",
            names,
            [&](const history::db_row& r) { failing.emplace_back(r.text(0), r.integer(1)); });
        !counted) {
        return unavailable(counted.error());
    }
    const std::string words = history::group_words(g, history::as_is);
    if (as_json) {
        std::string out = "{\"pass\":" + json_string((*pass)->label) +
                          ",\"words\":" + json_string(words) + ",\"line\":" + json_string(g.line) +
                          ",\"runs\":[";
        for (std::size_t i = 0; i < g.runs.size(); ++i) {
            out += (i ? "," : "") + json_string(v.run_names[g.runs[i]]);
        }
        out += "],\"failing\":[";
        for (std::size_t i = 0; i < failing.size(); ++i) {
            out += std::string(i ? "," : "") + "{\"pass\":" + json_string(failing[i].first) +
                   ",\"runs\":" + std::to_string(failing[i].second) + "}";
        }
        return json(out + "]}\n");
    }
    std::string body =
        "<h1>" + escaped(words) + "</h1>\n<p class=\"builds\">in '" + escaped((*pass)->label) +
        "'" +
        (g.builds ? "; " + escaped(history::builds_words(v, *g.builds, history::as_is))
                  : std::string()) +
        "</p>\n";
    if (g.bisected) {
        body += "<p class=\"bisected\">bisected: " +
                escaped(history::bisect_answer_words(*g.bisected)) + "</p>\n";
    }
    // The first entry is the oldest pass with a failure. The number after it counts the passes
    // that had failures, that one included, not every pass recorded since.
    body += "<h2>Its runs failing, pass by pass</h2>\n<p class=\"covers\">" +
            (failing.empty() ? std::string("none failed in any pass")
                             : "first in '" + escaped(failing.front().first) + "', in " +
                                   history::passes_count_words(failing.size()) + " since") +
            "</p>\n<ul class=\"runs\">";
    for (const auto& [label, count] : failing) {
        body += "<li><a href=\"/news?pass=" + escaped(query_value(label)) + "\">" + escaped(label) +
                "</a>: " + history::count_words(static_cast<std::size_t>(count)) + "</li>";
    }
    body += "</ul>\n<h2>" + history::runs_words(g.runs.size()) + "</h2>\n<ul class=\"runs\">";
    for (const std::size_t run : g.runs) {
        body += "<li>" + run_link(v.run_names[run]) + "</li>";
    }
    body += "</ul>\n";
    // The mark is made by the group's line, sent in a hidden field, so a group with an empty line
    // offers no form even on a server that writes.
    if (c.writes && !g.line.empty()) {
        body +=
            "<h2>Mark it known</h2>\n<form class=\"triage\" id=\"mark-known\" method=\"post\" "
            "action=\"/triage/known\"><input type=\"hidden\" name=\"form\" value=\"" +
            escaped(c.form_token) + "\"><input type=\"hidden\" name=\"line\" value=\"" +
            escaped(g.line) +
            "\"><input name=\"note\" placeholder=\"note\" required>"
            "<input name=\"link\" type=\"url\" placeholder=\"https://...\">"
            "<input name=\"who\" placeholder=\"who\" required><input name=\"token\" "
            "type=\"password\" placeholder=\"token\" required><button>mark known</button>"
            "</form>\n";
    }
    served s;
    s.body = framed(words, body);
    return s;
}

// Looks up the image's path by pass and run and never takes one from the request. No such pass, no
// such run in it, no recorded image and an unreadable file all end in 404.
served snapshot_file(history::database& db, const page_query& q) {
    const std::optional<std::string> label = parameter(q, "pass");
    const std::optional<std::string> run = parameter(q, "run");
    if (!label || !run) {
        return bad_request("whose snapshot ('pass' and 'run')");
    }
    // `folder` stays empty when no row was found, while `path` may also be empty for a run that
    // was found but has no snapshot. The code below tells the two apart by `folder`.
    std::optional<std::string> path, folder;
    const history::db_value keys[] = {*label, *run};
    if (status read = db.query(
            "SELECT o.snapshot_path, p.folder FROM pass_runs pr JOIN runs r ON r.id = pr.run_id"
            " JOIN passes p ON p.id = pr.pass_id JOIN outcomes o ON o.id = pr.outcome_id"
            " WHERE p.label = $1 AND r.name = $2",
            keys,
            [&](const history::db_row& r) {
                path = r.optional_text(0);
                folder = std::string(r.text(1));
            });
        !read) {
        return unavailable(read.error());
    }
    // The file the pass recorded, and only within the pass's folder.
    const std::optional<std::string> image =
        folder ? snapshot_pair::stored(*folder, *run, path) : std::nullopt;
    // The slash at the end matters: without it the folder "/data/run1" would also match
    // "/data/run10/a.png". Searching backwards from position 0 can match only at the start, which
    // makes rfind a test for the prefix.
    const std::string root = folder ? platform::absolute_path(*folder) + "/" : std::string();
    if (!image || image->rfind(root, 0) != 0) {
        return not_found("no snapshot of '" + *run + "' in '" + *label + "'");
    }
    // A file that cannot be read is answered as not found, not as 503: the database is well, and a
    // 503 would make the server drop its connection and try again.
    expected<std::string> bytes = read_file(*image);
    if (!bytes) {
        return not_found(bytes.error());
    }
    served s;
    s.type = "image/png";
    s.body = std::move(*bytes);
    return s;
}

}  // namespace serve
