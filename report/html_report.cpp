#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/platform.hpp"
#include "common/strings.hpp"
#include "common/xml_text.hpp"
#include "report/alike_runs.hpp"
#include "report/html_blocks.hpp"
#include "report/html_figures.hpp"
#include "report/html_text.hpp"
#include "report/html_texts.hpp"
#include "report/line_diff.hpp"
#include "report/report_writer.hpp"
#include "report/shared_texts.hpp"
#include "report/snapshot_pair.hpp"
#include "report/spool.hpp"
#include "results/comparison.hpp"
#include "results/failure_lines.hpp"
#include "results/fingerprint.hpp"
#include "results/outcome.hpp"
#include "results/pass_build.hpp"
#include "results/result_schema.hpp"

namespace {

// The HTML report: the error report, or with a compare folder the comparison, with the
// snapshots of every changed machine side by side and their difference. The entries are
// written as the documents are read, into a spool by entry; a captured text is kept once,
// and at the end it stands in its run's entry when that run alone has it, or once in a
// section of shared texts that every run having it links to. In the error report the runs
// that failed alike (the same findings, the same failure line in the shape of its failure,
// as the history's groups take them) are one entry: the first of them as it would stand alone, then
// the others by name, each with the lines of its own on a click; those entries come first, the
// largest first, and the runs alone in their source files' sections. The summary, with
// links to the sections, comes first in the page but is written last.
class html_writer : public report_writer {
  public:
    explicit html_writer(const report_options& options)
        : options_(options),
          comparing_(options.comparing()),
          pictures_(options.settings.output_file.value_or("report")) {}

    status begin() override {
        const std::string output = options_.settings.output_file.value_or("report");
        expected<report_spool> body = report_spool::create(output);
        if (!body) {
            return write_failure(options_.settings, body.error());
        }
        expected<report_spool> texts = report_spool::create(output);
        if (!texts) {
            return write_failure(options_.settings, texts.error());
        }
        expected<report_spool> alike = report_spool::create(output);
        if (!alike) {
            return write_failure(options_.settings, alike.error());
        }
        body_.emplace(std::move(*body));
        texts_.emplace(std::move(*texts));
        marks_.emplace(*texts_, options_.out);
        alike_.emplace(std::move(*alike));
        return {};
    }

    // Sections by source file in grouped mode, and by runs of one source file otherwise:
    // the writer puts the documents in their place itself.
    bool groups_by_source() const override { return true; }

    status document(const std::string& path, const std::optional<result_record>& record) override {
        // Grouped mode leaves out what does not parse.
        if (!record && options_.settings.group_data) {
            return {};
        }
        ++documents_;
        const std::string sourcefile =
            record ? record->sourcefile.value_or(k_absent_value) : k_absent_value;
        const std::size_t index = section_of(sourcefile);
        std::string entry;
        std::string failure;  // the words of the failure an entry is the first run of
        std::size_t findings = 0;
        if (!record) {
            entry = article_start() + "<h3>" +
                    escaped(to_xml_text(get_filename(path).value_or(path))) +
                    "</h3><p class=\"finding\">the document does not parse</p></article>\n";
        } else {
            runs_ += record->results.size();
            if (comparing_) {
                entry = comparison_entry(path, *record);
            } else if (const std::vector<failing_result> failing = failing_results(*record);
                       !failing.empty()) {
                // The first run of its failure is its entry; the others join it.
                const auto [found, first] =
                    unit_of_failure_.emplace(alike_key(*record, failing), units_.size());
                if (!first) {
                    return alike(found->second, path, *record);
                }
                findings = failing.size();
                failure = alike_heading(*record, failing);
                marked_.clear();
                entry = error_entry(*record, failing);
            }
        }
        // The figures of the folder's own documents make the totals, whatever else the
        // figures files hold.
        const std::string file_name = get_filename(path).value_or(path);
        const run_figures* f = options_.figures_of(file_name);
        const run_figures* other = comparing_ ? options_.compare_figures_of(file_name) : nullptr;
        if (f != nullptr || other != nullptr) {
            measured_.push_back({f, entry.empty() ? k_no_entry : entries_, other});
        }
        if (entry.empty()) {
            return {};
        }
        units_.push_back({index,
                          entries_,
                          1,
                          findings,
                          std::move(failure),
                          marked_,
                          record ? record->name.value_or("") : "",
                          std::nullopt,
                          {}});
        marked_.clear();
        ++entries_;
        std::fwrite(entry.data(), 1, entry.size(), body_->file());
        if (status kept = body_->end_piece(units_.size() - 1); !kept) {
            return write_failure(options_.settings, kept.error());
        }
        // A text that did not reach its spool is told at the end, where it is read back.
        return {};
    }

    status end() override {
        std::FILE* out = options_.out;
        const char* title = comparing_ ? "Comparison report" : "Error report";
        std::fprintf(out,
                     "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n<h1>%s</h1>\n",
                     title, k_html_report_style, title);
        if (comparing_) {
            // What is compared: the folder's documents are the earlier state.
            const std::string compared =
                "<p class=\"compared\" id=\"compared\">from " +
                escaped(folder_words(options_.settings.xml_folder.value_or("."),
                                     options_.settings.build_label)) +
                " to " +
                escaped(folder_words(options_.settings.compare_folder.value_or(""),
                                     options_.settings.compare_build_label)) +
                "</p>\n";
            std::fwrite(compared.data(), 1, compared.size(), out);
        }
        // The entries that stand alone, by section; those that runs joined, the most runs
        // first, before the sections.
        std::vector<std::vector<std::size_t>> alone(sections_.size());
        std::vector<std::size_t> joined;
        for (std::size_t unit = 0; unit < units_.size(); ++unit) {
            const entry_unit& u = units_[unit];
            if (u.runs > 1) {
                joined.push_back(unit);
                continue;
            }
            section& s = sections_[u.section];
            alone[u.section].push_back(unit);
            ++s.entries;
            s.runs_with_findings += u.findings;
            ++per_source_.emplace(s.sourcefile, entry_count{0, u.section}).first->second.count;
        }
        std::stable_sort(joined.begin(), joined.end(), [&](std::size_t a, std::size_t b) {
            return units_[a].runs > units_[b].runs;
        });
        const std::string head = summary(joined);
        std::fwrite(head.data(), 1, head.size(), out);
        // Copies an entry to the report with its texts.
        const auto entry = [&](std::size_t unit) {
            return body_->read_group(
                unit, [this](std::string_view piece) { return marks_->write_entries(piece); });
        };
        if (!joined.empty()) {
            std::fputs("<section id=\"alike\">\n<h2>Runs that failed alike</h2>\n", out);
            for (const std::size_t unit : joined) {
                const entry_unit& u = units_[unit];
                const std::string head = "<div class=\"alike\"><h3>" + grouped(u.runs) +
                                         " runs: " + escaped(u.failure) +
                                         "</h3>\n<p class=\"counts\">the first of them:</p>\n";
                std::fwrite(head.data(), 1, head.size(), out);
                if (status written = entry(unit); !written) {
                    return write_failure(options_.settings, written.error());
                }
                std::fprintf(
                    out, "<details class=\"runs\"><summary>the other %s</summary><ul>\n",
                    (u.runs == 2 ? std::string("run") : grouped(u.runs - 1) + " runs").c_str());
                if (status written = alike_->read_group(
                        unit,
                        [this](std::string_view piece) { return marks_->write_joined(piece); });
                    !written) {
                    return write_failure(options_.settings, written.error());
                }
                std::fputs("</ul></details></div>\n", out);
            }
            std::fputs("</section>\n", out);
        }
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            const section& s = sections_[i];
            if (s.entries == 0) {
                continue;
            }
            std::string counts = grouped(s.entries) + (s.entries == 1 ? " entry" : " entries");
            if (!comparing_) {
                counts += ", " + grouped(s.runs_with_findings) +
                          (s.runs_with_findings == 1 ? " run" : " runs") + " with findings";
            }
            std::fprintf(out, "<section id=\"s%zu\">\n<h2>%s</h2>\n<p class=\"counts\">%s</p>\n", i,
                         escaped(s.sourcefile).c_str(), counts.c_str());
            for (const std::size_t unit : alone[i]) {
                if (status written = entry(unit); !written) {
                    return write_failure(options_.settings, written.error());
                }
            }
            std::fputs("</section>\n", out);
        }
        // A comparison opens with what changed; what the runs used comes after it.
        if (comparing_ && options_.has_figures()) {
            const std::string times = "<section id=\"times\">\n<h2>Time and memory</h2>\n" +
                                      compared_figures_summary(measured_) + "</section>\n";
            std::fwrite(times.data(), 1, times.size(), out);
        }
        if (status written = marks_->write_shared_texts(); !written) {
            return write_failure(options_.settings, written.error());
        }
        std::fputs("</body>\n</html>\n", out);
        if (status kept = texts_->failure(); !kept) {
            return write_failure(options_.settings, kept.error());
        }
        return {};
    }

  private:
    // Each entry as it was spooled, in the order they were made: the section it stands in
    // alone, or with the runs that failed as its run did.
    struct entry_unit {
        std::size_t section;
        std::size_t article;   // its number
        std::size_t runs;      // the entry's run and those that joined it
        std::size_t findings;  // of its run's results, those with findings
        std::string failure;   // the words of its failure; empty for an entry of another kind
        std::vector<std::uint32_t> texts;  // the texts it shows
        std::string machine;
        // The prints of the lines its run and the runs that joined it have, once one joins.
        std::optional<std::unordered_set<std::uint64_t>> seen;
        std::unordered_set<std::uint32_t> texts_met;  // of the runs that joined it
    };
    struct section {
        std::string sourcefile;
        std::size_t entries = 0;
        std::size_t runs_with_findings = 0;
    };
    // A summary row's count, and where it leads: the section of a source file, the first
    // entry of a finding.
    struct entry_count {
        std::size_t count = 0;
        std::size_t first = 0;
    };

    std::size_t section_of(const std::string& sourcefile) {
        if (options_.settings.group_data) {
            const auto [found, added] = by_source_.emplace(sourcefile, sections_.size());
            if (added) {
                sections_.push_back({sourcefile});
            }
            return found->second;
        }
        if (sections_.empty() || sections_.back().sourcefile != sourcefile) {
            sections_.push_back({sourcefile});
        }
        return sections_.size() - 1;
    }

    std::string summary(const std::vector<std::size_t>& joined) const {
        std::string rows =
            "<tr><th>documents read</th><td id=\"documents\">" + grouped(documents_) + "</td></tr>";
        rows += "<tr><th>runs</th><td id=\"runs\">" + grouped(runs_) + "</td></tr>";
        auto row = [&rows](const std::string& label, const std::string& id, std::size_t n) {
            rows += "<tr><th>" + label + "</th><td id=\"" + id + "\">" + grouped(n) + "</td></tr>";
        };
        if (comparing_) {
            row("documents that differ", "differ", differ_);
            row("missing in the other folder", "missing", missing_);
            if (unreadable_other_ > 0) {
                row("not parsing in the other folder", "unreadable", unreadable_other_);
            }
            row("newly failing", "newly-failing", newly_failing_);
            row("newly passing", "newly-passing", newly_passing_);
        } else {
            row("runs with findings", "findings", runs_with_findings_);
        }
        for (const auto& [finding, first] : per_finding_) {
            row("<a href=\"#e" + std::to_string(first.first) + "\">" + escaped(finding) + "</a>",
                "finding-" + finding, first.count);
        }
        if (!joined.empty()) {
            std::size_t runs = 0;
            for (const std::size_t unit : joined) {
                runs += units_[unit].runs;
            }
            row("<a href=\"#alike\">runs that failed alike, as one entry each</a>", "alike", runs);
        }
        const std::size_t shared = marks_->shared_count();
        if (shared > 0) {
            row("<a href=\"#shared-texts\">texts that several runs have</a>", "shared-texts-count",
                shared);
        }
        std::string sources;
        for (const auto& [source, count] : per_source_) {
            sources += "<tr><td><a href=\"#s" + std::to_string(count.first) + "\">" +
                       escaped(source) + "</a></td><td>" + grouped(count.count) + "</td></tr>";
        }
        if (comparing_ && options_.has_figures()) {
            rows += "<tr><th><a href=\"#times\">time and memory, before and now</a></th><td>" +
                    grouped(measured_.size()) + "</td></tr>";
        }
        return "<table class=\"summary\" id=\"summary\">" + rows + "</table>\n" +
               "<p class=\"note\">A document is one machine, or one of its variants, as the "
               "runner tested it; its runs are the emulator's starts it records: the test run, "
               "and the run from its saved state where it has one.</p>\n" +
               (options_.has_figures() && !comparing_ ? figures_summary(measured_)
                                                      : std::string()) +
               (sources.empty() ? std::string()
                                : "<h3>Entries per source file</h3><table class=\"summary\">" +
                                      sources + "</table>\n");
    }

    // Counts the finding, remembering the entry where it was first met.
    void count_finding(const std::string& finding) {
        entry_count& c = per_finding_[finding];
        if (c.count++ == 0) {
            c.first = entries_;
        }
    }

    std::string header(const result_record& record) const {
        return "<h3>" + escaped(record.name.value_or(k_absent_value)) + " <small>" +
               escaped(to_xml_text(record.file_name)) + "</small></h3>" +
               (record.results.empty() ? "" : parts_text(record.results.front().parts)) +
               figures_line(options_.figures_of(record.file_name),
                            comparing_ ? options_.compare_figures_of(record.file_name) : nullptr,
                            comparing_) +
               (comparing_ ? std::string()
                           : reruns_text(options_.settings.xml_folder.value_or("."), record,
                                         options_.judged));
    }

    // The record's results with findings, each finding counted.
    std::vector<failing_result> failing_results(const result_record& record) {
        std::vector<failing_result> failing;
        for (const result_entry& result : record.results) {
            const findings f = judge(result, options_.judged);
            if (!f.any()) {
                continue;
            }
            ++runs_with_findings_;
            std::string words;
            for (const std::string& kind : finding_kinds(f)) {
                words += (words.empty() ? "" : ", ") + kind;
                count_finding(kind);
            }
            failing.push_back({&result, f, std::move(words)});
        }
        return failing;
    }

    std::string error_entry(const result_record& record,
                            const std::vector<failing_result>& failing) {
        std::string body;
        const bool several = record.results.size() > 1;
        for (const failing_result& f : failing) {
            const result_entry& result = *f.result;
            body += std::string(several ? "<div>" : "") + "<p>exit code <b>" +
                    escaped(result.exitcode.value_or(k_absent_value)) + "</b>" +
                    (f.found.timed_out
                         ? " &mdash; timed out after " + escaped(*f.found.timed_out) + " seconds"
                         : "") +
                    "</p><p class=\"finding\">" + escaped(f.words) + "</p>" +
                    marks_->mark('o', result.out, marked_, record.name.value_or("")) +
                    marks_->mark('e', result.err, marked_, record.name.value_or("")) +
                    (several ? "</div>\n" : "\n");
        }
        return article_start() + header(record) + body + "</article>\n";
    }

    // The prints of the lines of the entry's run and of the runs that joined it so far, the
    // first run's read back when a second run joins.
    expected<std::unordered_set<std::uint64_t>*> seen_lines(entry_unit& u) {
        if (!u.seen) {
            u.seen.emplace();
            for (const std::uint32_t id : u.texts) {
                u.texts_met.insert(id);
                const expected<std::string> t = texts_->text(id);
                if (!t) {
                    return t.failed();
                }
                for (const std::string& line : lines_of(*t)) {
                    u.seen->insert(std::hash<std::string>{}(machine_masked(line, u.machine)));
                }
            }
        }
        return &*u.seen;
    }

    // A run that failed as the first run of `unit` did: it joins that entry by its name,
    // with the lines of its texts that the first run's lack (their machine's name aside).
    status alike(std::size_t unit, const std::string& path, const result_record& record) {
        entry_unit& u = units_[unit];
        ++u.runs;
        const std::string file_name = get_filename(path).value_or(path);
        if (const run_figures* f = options_.figures_of(file_name)) {
            measured_.push_back({f, u.article});
        }
        // Each text of the run, kept as every text is, and the lines of it (their machine's
        // name masked) that neither the entry's run nor the runs joined before had.
        const expected<std::unordered_set<std::uint64_t>*> seen = seen_lines(u);
        if (!seen) {
            return write_failure(options_.settings, seen.error());
        }
        const std::string machine = record.name.value_or("");
        std::string item = "<li>" + escaped(to_xml_text(run_name_of(record.file_name))) +
                           " <small>" + escaped(record.sourcefile.value_or(k_absent_value)) +
                           "</small>";
        // What it used, as its entry would say it.
        if (const std::string used = figures_words(
                options_.figures_of(file_name),
                comparing_ ? options_.compare_figures_of(file_name) : nullptr, comparing_);
            !used.empty()) {
            item += " <span class=\"figures\">" + used + "</span>";
        }
        for (const result_entry& result : record.results) {
            for (const auto& [which, t] : {std::pair{'o', &result.out}, {'e', &result.err}}) {
                if (!*t || (*t)->empty()) {
                    continue;
                }
                // A text met in the entry before has no line of its own.
                const std::uint32_t id = texts_->add(**t, machine);
                std::string own;
                if (u.texts_met.insert(id).second) {
                    for (const std::string& line : lines_of(**t)) {
                        if ((*seen)
                                ->insert(std::hash<std::string>{}(machine_masked(line, machine)))
                                .second) {
                            own += escaped(line) + "\n";
                        }
                    }
                }
                item += text_marks::joined_mark(which, id, own);
            }
        }
        item += "\n";
        std::fwrite(item.data(), 1, item.size(), alike_->file());
        if (status kept = alike_->end_piece(unit); !kept) {
            return write_failure(options_.settings, kept.error());
        }
        return {};
    }

    std::string comparison_entry(const std::string& path, const result_record& record) {
        const comparison c =
            compare_with_folder(path, record, options_.settings.compare_folder.value_or(""));
        if (c.missing) {
            ++missing_;
            return article_start() + header(record) +
                   "<p class=\"finding\">missing in the other folder</p></article>\n";
        }
        // The other folder's document is the later state, as in the comparison report.
        const judged_outcome before = judge_record(record, options_.judged);
        const judged_outcome now =
            c.other ? judge_record(*c.other, options_.judged) : unreadable_outcome();
        switch (classify(&before, &now)) {
            case run_change::newly_failing:
                ++newly_failing_;
                break;
            case run_change::fixed:
                ++newly_passing_;
                break;
            default:
                break;
        }
        if (!c.other) {
            ++unreadable_other_;
            count_finding("does not parse in the other folder");
            return article_start() + header(record) +
                   "<p class=\"finding\">does not parse in the other folder</p></article>\n";
        }
        if (c.differences.empty()) {
            return "";
        }
        ++differ_;
        std::string body =
            "<table class=\"summary changes\"><tr><th>property</th><th>before</th>"
            "<th>now</th></tr>";
        for (const property_difference& d : c.differences) {
            count_finding(std::string(d.property) + " differs");
            if (std::string_view(d.property) == result_schema::k_stderr) {
                body += "<tr><td>stderr</td><td colspan=\"2\">changed, below</td></tr>";
                continue;
            }
            body += "<tr><td>" + std::string(d.property) + "</td><td data-label=\"before\">" +
                    escaped(d.old_value.value_or(k_absent_value)) + "</td><td data-label=\"now\">" +
                    escaped(d.new_value.value_or(k_absent_value)) + "</td></tr>";
        }
        body += "</table>\n";
        for (const property_difference& d : c.differences) {
            if (std::string_view(d.property) == result_schema::k_png_crc) {
                body += snapshots(record, c);
            } else if (std::string_view(d.property) == result_schema::k_stderr) {
                body += "<h4>standard error</h4>" + line_diff(d.old_value, d.new_value);
            }
        }
        return article_start() + header(record) + body + "</article>\n";
    }

    std::string article_start() const {
        return "<article id=\"e" + std::to_string(entries_) + "\">";
    }

    std::string snapshots(const result_record& record, const comparison& c) const {
        const std::string run = run_name_of(record.file_name);
        const auto stored = [&](const std::optional<std::string>& folder,
                                const std::optional<result_record>& side) {
            return side ? snapshot_pair::stored(folder.value_or(""), run_name_of(side->file_name),
                                                side->snapshot_path)
                        : std::nullopt;
        };
        return pictures_.side_by_side(stored(options_.settings.xml_folder, record),
                                      stored(options_.settings.compare_folder, c.other), run);
    }

    const report_options& options_;
    bool comparing_;
    snapshot_pair pictures_;
    // The figures of each document read, and the number of its entry.
    std::vector<measured_document> measured_;
    std::optional<report_spool> body_;
    std::optional<shared_texts> texts_;
    std::optional<text_marks> marks_;
    std::vector<section> sections_;
    std::map<std::string, std::size_t> by_source_;
    std::vector<entry_unit> units_;
    std::unordered_map<std::string, std::size_t> unit_of_failure_;
    std::vector<std::uint32_t> marked_;  // the texts the entry being made shows
    std::optional<report_spool> alike_;  // the runs that joined each entry, by entry
    std::size_t entries_ = 0;
    std::size_t documents_ = 0;
    std::size_t runs_ = 0;
    std::size_t runs_with_findings_ = 0;
    std::size_t differ_ = 0;
    std::size_t missing_ = 0;
    std::size_t unreadable_other_ = 0;
    std::size_t newly_failing_ = 0;
    std::size_t newly_passing_ = 0;
    std::map<std::string, entry_count> per_finding_;
    std::map<std::string, entry_count> per_source_;
};

}  // namespace

std::unique_ptr<report_writer> make_html_writer(const report_options& options) {
    return std::make_unique<html_writer>(options);
}
