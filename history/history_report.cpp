#include "history/history_report.hpp"

#include <cstdio>

#include "history/history_facts.hpp"
#include "history/history_page.hpp"
#include "history/history_schema.hpp"
#include "history/history_text.hpp"
#include "history/known_issues.hpp"
#include "results/run_figures.hpp"

namespace history {

namespace {

class history_writer : public report_writer {
  public:
    history_writer(const report_options& options, database& db, history_form form,
                   known_issues known)
        : options_(options), db_(db), page_(form == history_form::page), known_(std::move(known)) {}

    status document(const std::string&, const std::optional<result_record>&) override { return {}; }

    // What fails to reach the file shows at its commit.
    status end() override {
        history_view view;
        history_facts facts;
        if (status read = read_everything(view, facts); !read) {
            return database_failure(options_.settings, read.error());
        }
        if (page_) {
            write_history_page(view, facts, options_.settings.output_file.value_or("history.html"),
                               options_.out);
            return {};
        }
        const std::string out =
            history_text(view, facts, static_cast<bool>(options_.settings.dokuwiki_format));
        std::fwrite(out.data(), 1, out.size(), options_.out);
        return {};
    }

  private:
    status read_everything(history_view& view, history_facts& facts) {
        expected<history_read> read = read_history_facts(options_.settings, db_, known_);
        if (!read) {
            return read.failed();
        }
        view = std::move(read->view);
        facts = std::move(read->facts);
        return {};
    }

    const report_options& options_;
    database& db_;
    bool page_;
    known_issues known_;
};

}  // namespace

expected<history_read> read_history_facts(const report_settings& settings, database& db,
                                          const known_issues& known) {
    expected<transaction> reading = transaction::begin(db, transaction::kind::reading);
    if (!reading) {
        return reading.failed();
    }
    expected<history_view> view = read_history(db, settings.history_passes);
    if (!view) {
        return view.failed();
    }
    fact_rules rules;
    const auto percent = static_cast<double>(settings.change_percent);
    rules.figures = {{percent, seconds_of(settings.least_time_change_ms)},
                     {percent, mib_of(settings.least_memory_change_kib)}};
    rules.unstable_at = settings.unstable_changes;
    rules.known = &known;
    rules.bisect_section = settings.bisect_section_name();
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
    if (!is_set(settings.known_issues)) {
        return known_issues{};
    }
    return read_known_issues(*settings.known_issues);
}

expected<std::unique_ptr<report_writer>> make_history_writer(const report_options& options,
                                                             database& db, history_form form) {
    expected<known_issues> known = known_issues_of(options.settings);
    if (!known) {
        return known.failed();
    }
    return std::unique_ptr<report_writer>(
        std::make_unique<history_writer>(options, db, form, std::move(*known)));
}

}  // namespace history
