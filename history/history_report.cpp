/*
 * Turns the recorded passes into the history's text report or its page. read_history_facts reads
 * the view and works out the facts within one reading transaction. write_history settles the
 * commit links first, then calls it and hands the result to the page writer or the text writer.
 * Nothing reaches `out` until the links and the facts are both there.
 */
#include "history/history_report.hpp"

#include <cstdio>

#include "history/commit_links.hpp"
#include "history/history_facts.hpp"
#include "history/history_page.hpp"
#include "history/history_schema.hpp"
#include "history/history_text.hpp"
#include "history/known_issues.hpp"
#include "results/run_figures.hpp"

namespace history {

expected<history_read> read_history_facts(const report_settings& settings, database& db,
                                          const known_issues& known,
                                          std::optional<std::int64_t> last) {
    // Spans both read_history and work_out, which is given the database as well, so that the view
    // and the facts describe the same state even when a recording commits in between.
    expected<transaction> reading = transaction::begin(db, transaction::kind::reading);
    if (!reading) {
        return reading.failed();
    }
    expected<history_view> view = read_history(db, settings.history_passes, last);
    if (!view) {
        return view.failed();
    }
    fact_rules rules;
    const auto percent = static_cast<double>(settings.change_percent);
    // One percentage serves both measures, each with its own least change: milliseconds turned
    // into seconds for times, KiB into MiB for memory.
    rules.figures = {{percent, seconds_of(settings.least_time_change_ms)},
                     {percent, mib_of(settings.least_memory_change_kib)}};
    rules.unstable_at = settings.unstable_changes;
    rules.unstable_passes = settings.unstable_passes;
    // Only the address is kept, so `known` must outlive the rules.
    rules.known = &known;
    rules.bisect.build_command = settings.bisect_build_command.value_or("");
    rules.bisect.emulator = settings.bisect_emulator.value_or("");
    // An unset command or emulator reaches the rules as an empty string, but bisecting unattended
    // needs all three settings, the repository among them.
    rules.bisect.unattended = is_set(settings.bisect_repository) &&
                              is_set(settings.bisect_build_command) &&
                              is_set(settings.bisect_emulator);
    expected<history_facts> facts = work_out(db, *view, rules);
    if (!facts) {
        return facts.failed();
    }
    if (status done = reading->commit(); !done) {
        return done.failed();
    }
    return history_read{std::move(*view), std::move(*facts)};
}

expected<known_issues> known_issues_of(const report_settings& settings) {
    // Naming no file is no failure: the caller gets an empty set and needs no case of its own.
    if (!is_set(settings.known_issues)) {
        return known_issues{};
    }
    return read_known_issues(*settings.known_issues);
}

status write_history(const report_settings& settings, database& db, const known_issues& known,
                     history_form form, std::FILE* out, std::optional<std::int64_t> last) {
    const expected<commit_links> links = commit_links_of(settings);
    if (!links) {
        return fail(links.error());
    }
    expected<history_read> read = read_history_facts(settings, db, known, last);
    if (!read) {
        return database_failure(settings, read.error());
    }
    // What fails to reach the file shows at its commit.
    if (form != history_form::report) {
        // Both page forms share one writer and differ in its last argument. The output file's
        // name, "history.html" when unset, is passed beside `out`.
        write_history_page(read->view, read->facts, settings.output_file.value_or("history.html"),
                           *links, out, form == history_form::served_page);
        return {};
    }
    const std::string text =
        history_text(read->view, read->facts, static_cast<bool>(settings.dokuwiki_format));
    std::fwrite(text.data(), 1, text.size(), out);
    return {};
}

}  // namespace history
