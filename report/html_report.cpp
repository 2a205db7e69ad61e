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
#include "report/html_text.hpp"
#include "report/line_diff.hpp"
#include "report/report_writer.hpp"
#include "report/shared_texts.hpp"
#include "report/snapshot_pair.hpp"
#include "report/spool.hpp"
#include "results/comparison.hpp"
#include "results/failure_lines.hpp"
#include "results/outcome.hpp"
#include "results/pass_build.hpp"
#include "results/result_schema.hpp"

namespace {

// The summary names this many of the runs that took longest.
constexpr std::size_t k_longest_runs = 20;
// Texts longer than this are folded, to be opened with a click.
constexpr std::size_t k_fold_bytes = 2000;
constexpr std::size_t k_fold_lines = 20;
// A captured text: shown as it is when short, folded behind its heading when long.
std::string text_block(const char* title, const text& t) {
    if (!t || t->empty()) {
        return "";
    }
    const std::size_t lines = static_cast<std::size_t>(std::count(t->begin(), t->end(), '\n'));
    const std::string body = "<pre>" + escaped(*t) + "</pre>";
    if (t->size() <= k_fold_bytes && lines <= k_fold_lines) {
        return "<div class=\"text\"><h4>" + std::string(title) + "</h4>" + body + "</div>\n";
    }
    return "<details class=\"text\"><summary>" + std::string(title) + " (" +
           std::to_string(t->size()) + " bytes, " + std::to_string(lines) + " lines)</summary>" +
           body + "</details>\n";
}

// The two texts as a line diff: lines removed marked "-", lines added "+".
std::string line_diff(const text& old_text, const text& new_text) {
    const std::vector<std::string> a = lines_of(old_text.value_or(""));
    const std::vector<std::string> b = lines_of(new_text.value_or(""));
    const std::optional<std::vector<line_step>> steps = line_steps(a, b);
    if (!steps) {
        return text_block("standard error before", old_text) +
               text_block("standard error now", new_text);
    }
    std::string out = "<pre class=\"diff\">";
    for (const line_step& step : *steps) {
        switch (step.what) {
            case line_step::kind::same:
                out += "<span class=\"same\">  " + escaped(a[step.line]) + "</span>\n";
                break;
            case line_step::kind::added:
                out += "<ins>+ " + escaped(b[step.line]) + "</ins>\n";
                break;
            case line_step::kind::removed:
                out += "<del>- " + escaped(a[step.line]) + "</del>\n";
                break;
        }
    }
    return out + "</pre>\n";
}

// A text one run alone has, set against a text that several runs have: the lines where
// they differ, each stretch headed by where it is, when they are few; none when the text
// is not mostly the other one.
std::optional<std::string> differing_lines(const std::string& shared, const std::string& own) {
    const std::vector<std::string> a = lines_of(shared);
    const std::vector<std::string> b = lines_of(own);
    const std::optional<std::vector<line_step>> steps = line_steps(a, b);
    if (!steps) {
        return std::nullopt;
    }
    std::string out;
    std::size_t differing = 0;
    std::size_t own_line = 0;  // of `own`, from 1
    bool in_stretch = false;
    for (const line_step& step : *steps) {
        if (step.what == line_step::kind::same) {
            ++own_line;
            in_stretch = false;
            continue;
        }
        if (!in_stretch) {
            out += "<span class=\"same\">at line " + std::to_string(own_line + 1) + ":</span>\n";
            in_stretch = true;
        }
        if (step.what == line_step::kind::added) {
            ++own_line;
            differing += b[step.line].size() + 1;
            out += "<ins>+ " + escaped(b[step.line]) + "</ins>\n";
        } else {
            differing += a[step.line].size() + 1;
            out += "<del>- " + escaped(a[step.line]) + "</del>\n";
        }
    }
    if (2 * differing >= own.size()) {
        return std::nullopt;
    }
    return "<pre class=\"diff\">" + out + "</pre>";
}

std::string parts_text(const variant_parts& parts) {
    const std::string spelled = spelled_variant_text(parts);
    return spelled.empty() ? "" : "<p class=\"parts\">" + escaped(spelled) + "</p>";
}

// Sections and entries out of view are laid out only when they come into view, so that a
// page of a whole pass opens in seconds.
const char* const k_style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
section, article { content-visibility: auto; contain-intrinsic-size: auto 8em; }
h1 { font-size: 1.5em; } h2 { border-bottom: 2px solid #888; margin-top: 2em; }
table.summary { border-collapse: collapse; } table.summary td, table.summary th {
  border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
article { border: 1px solid #ccc; border-radius: 4px; margin: 1em 0; padding: 0.5em 1em; }
article h3 { margin: 0.2em 0; font-family: monospace; }
.finding { color: #a00; font-weight: bold; } .note { color: #666; font-style: italic; }
.counts { color: #444; }
pre { background: #f6f6f6; padding: 0.5em; overflow-x: auto; white-space: pre-wrap; }
ins { background: #dfd; text-decoration: none; } del { background: #fdd; text-decoration: none; }
h3 small { font-family: sans-serif; font-weight: normal; color: #666; }
.parts { margin: 0.2em 0; } .snapshots { display: flex; gap: 1em; flex-wrap: wrap; } .snapshots figure { margin: 0; }
.snapshots img { image-rendering: pixelated; min-width: 160px; border: 1px solid #999; }
.alike { border-left: 4px solid #c00; padding-left: 0.8em; margin: 1em 0; content-visibility: auto; contain-intrinsic-size: auto 12em; }
.alike ul { columns: 20em; font-family: monospace; padding-left: 1.2em; } .alike li small { color: #666; font-family: sans-serif; }
.alike li details { display: inline; } .alike li pre { margin: 0.2em 0 0.4em; white-space: pre-wrap; }
)";

// The HTML report: the error report, or with a compare folder the comparison, with the
// snapshots of every changed machine side by side and their difference. The entries are
// written as the documents are read, into a spool by entry; a captured text is kept once,
// and at the end it stands in its run's entry when that run alone has it, or once in a
// section of shared texts that every run having it links to. In the error report the runs
// that failed alike (the same findings, the same last line of their text in the shape of
// its failure) are one entry: the first of them as it would stand alone, then the others
// by name, each with the lines of its own on a click; those entries come first, the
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
                    unit_of_failure_.emplace(failure_key(*record, failing), units_.size());
                if (!first) {
                    return alike(found->second, path, *record);
                }
                findings = failing.size();
                failure = failure_words(*record, failing);
                marked_.clear();
                entry = error_entry(*record, failing);
            }
        }
        // The figures of the folder's own documents make the totals, whatever else the
        // figures files hold.
        if (const run_figures* f = options_.figures_of(get_filename(path).value_or(path))) {
            measured_.push_back({f, entry.empty() ? k_no_entry : entries_});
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
                     "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n<h1>%s</h1>\n",
                     title, k_style, title);
        if (comparing_) {
            // What is compared: the folder's documents are the earlier state.
            const std::string compared =
                "<p class=\"compared\" id=\"compared\">from " +
                escaped(folder_words(options_.settings.xml_folder.value_or("."))) + " to " +
                escaped(folder_words(options_.settings.compare_folder.value_or(""))) + "</p>\n";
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
                unit, [this](std::string_view piece) { return write_entries(piece); });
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
                        unit, [this](std::string_view piece) { return write_joined(piece); });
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
        if (status written = write_shared_texts(); !written) {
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

    // Where a captured text goes, marked in the entry: which of the two texts, and its
    // number. It becomes the text or a link to it once it is known how many runs have it.
    std::string text_mark(char which, const text& t) {
        if (!t || t->empty()) {
            return "";
        }
        const std::uint32_t id = texts_->add(*t);
        marked_.push_back(id);
        return std::string(1, k_mark_start) + which + std::to_string(id) + k_mark_end;
    }

    // What a mark of a text stands for in the report: which text (`title`), its number and,
    // in a joined run's mark, the lines of it that the runs above lack.
    using mark_block = std::function<expected<std::string>(const char* title, std::uint32_t id,
                                                           std::string_view own)>;

    // Copies spooled text to the report with each of its marks that begin with `start`
    // replaced by its block; `own_end`, where given, ends the lines that follow a mark's
    // number. A failure when a text cannot be read back.
    status copy_marked(std::string_view piece, char start, std::optional<char> own_end,
                       const mark_block& block_of) {
        std::FILE* out = options_.out;
        for (;;) {
            const std::size_t mark = piece.find(start);
            std::fwrite(piece.data(), 1, std::min(mark, piece.size()), out);
            if (mark == std::string_view::npos) {
                return {};
            }
            const std::size_t id_end = piece.find(k_mark_end, mark);
            const std::size_t end = own_end ? piece.find(*own_end, id_end) : id_end;
            const char* title = piece[mark + 1] == 'o' ? "standard output" : "standard error";
            const auto id = static_cast<std::uint32_t>(
                std::stoul(std::string(piece.substr(mark + 2, id_end - mark - 2))));
            const expected<std::string> block =
                block_of(title, id, piece.substr(id_end + 1, end - id_end - 1));
            if (!block) {
                return block.failed();
            }
            std::fwrite(block->data(), 1, block->size(), out);
            piece.remove_prefix(end + 1);
        }
    }

    // Copies entries to the report, each text a link where several runs have it, else
    // the run's own.
    status write_entries(std::string_view piece) {
        return copy_marked(
            piece, k_mark_start, std::nullopt,
            [this](const char* title, std::uint32_t id, std::string_view) -> expected<std::string> {
                if (texts_->count(id) > 1) {
                    return "<p>" + std::string(title) + ": <a href=\"#t" + std::to_string(id) +
                           "\">" + grouped(std::size_t{texts_->count(id)}) + " runs</a></p>";
                }
                const expected<std::string> t = texts_->text(id);
                if (!t) {
                    return t.failed();
                }
                return own_text_block(title, id, *t);
            });
    }

    // A text that one run alone has: as a text several runs have and the lines where it
    // differs from it, when there is one it mostly is; else whole.
    expected<std::string> own_text_block(const char* title, std::uint32_t id,
                                         const std::string& own) {
        expected<std::optional<std::string>> alike = alike_text_block(title, id, own);
        if (!alike) {
            return alike.failed();
        }
        return alike->has_value() ? **alike : text_block(title, own);
    }

    // As a text several runs have and the lines where it differs from it, when there is
    // one it mostly is; none when there is none.
    expected<std::optional<std::string>> alike_text_block(const char* title, std::uint32_t id,
                                                          const std::string& own) {
        // The texts tried against it: few, so that a pass of many texts stays fast.
        constexpr std::size_t k_most_tried = 4;
        std::optional<std::string> best;
        std::uint32_t best_base = 0;
        for (const std::uint32_t base : texts_->shared_alike(id, k_most_tried)) {
            const expected<std::string> shared = texts_->text(base);
            if (!shared) {
                return shared.failed();
            }
            std::optional<std::string> lines = differing_lines(*shared, own);
            if (lines && (!best || lines->size() < best->size())) {
                best = std::move(lines);
                best_base = base;
            }
        }
        if (!best) {
            return std::optional<std::string>();
        }
        return std::optional<std::string>("<div class=\"text\"><p>" + std::string(title) +
                                          ": the text of <a href=\"#t" + std::to_string(best_base) +
                                          "\">" + grouped(std::size_t{texts_->count(best_base)}) +
                                          " runs</a> but for these lines</p>" + *best + "</div>\n");
    }

    // Copies the runs that joined an entry to the report, each text of theirs as a link
    // when several runs have it, else as a text several runs have but for some lines, else
    // as the lines that the runs before it lack.
    status write_joined(std::string_view piece) {
        return copy_marked(
            piece, k_joined_start, k_joined_end,
            [this](const char* title, std::uint32_t id,
                   std::string_view own) -> expected<std::string> {
                // A text several runs have is a link beside the name; the run's own, on a
                // click.
                if (texts_->count(id) > 1) {
                    return " &middot; <a href=\"#t" + std::to_string(id) + "\">" + title + " of " +
                           grouped(std::size_t{texts_->count(id)}) + " runs</a>";
                }
                if (texts_->shared_alike(id, 1).empty()) {
                    return own.empty()
                               ? " &middot; " + std::string(title) + " as above"
                               : "<details><summary>its " + std::string(title) +
                                     "</summary><p>the lines the runs above lack:</p><pre>" +
                                     std::string(own) + "</pre></details>";
                }
                const expected<std::string> t = texts_->text(id);
                if (!t) {
                    return t.failed();
                }
                expected<std::string> alike = own_text_block(title, id, *t);
                if (!alike) {
                    return alike.failed();
                }
                return "<details><summary>its " + std::string(title) + "</summary>" + *alike +
                       "</details>";
            });
    }

    status write_shared_texts() {
        std::FILE* out = options_.out;
        bool any = false;
        for (std::uint32_t id = 0; id < texts_->size(); ++id) {
            if (texts_->count(id) < 2) {
                continue;
            }
            if (!any) {
                std::fputs("<section id=\"shared-texts\">\n<h2>Texts that several runs have</h2>\n",
                           out);
                any = true;
            }
            const expected<std::string> t = texts_->text(id);
            if (!t) {
                return t.failed();
            }
            const std::string block = "<div class=\"text\" id=\"t" + std::to_string(id) +
                                      "\"><h4>" + grouped(std::size_t{texts_->count(id)}) +
                                      " runs have this text</h4><pre>" + escaped(*t) +
                                      "</pre></div>\n";
            std::fwrite(block.data(), 1, block.size(), out);
        }
        if (any) {
            std::fputs("</section>\n", out);
        }
        return {};
    }

    std::size_t shared_count() const {
        std::size_t shared = 0;
        for (std::uint32_t id = 0; id < texts_->size(); ++id) {
            shared += texts_->count(id) > 1 ? 1 : 0;
        }
        return shared;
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
        const std::size_t shared = shared_count();
        if (shared > 0) {
            row("<a href=\"#shared-texts\">texts that several runs have</a>", "shared-texts-count",
                shared);
        }
        std::string sources;
        for (const auto& [source, count] : per_source_) {
            sources += "<tr><td><a href=\"#s" + std::to_string(count.first) + "\">" +
                       escaped(source) + "</a></td><td>" + grouped(count.count) + "</td></tr>";
        }
        return "<table class=\"summary\" id=\"summary\">" + rows + "</table>\n" +
               figures_summary() +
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
               figures_text(record.file_name);
    }

    // What the run used, as the runner measured it: in a comparison the earlier pass's
    // beside this one's. Nothing when the runner's figures are not there.
    std::string figures_text(const std::string& file_name) const {
        const run_figures* now = options_.figures_of(file_name);
        const run_figures* other = comparing_ ? options_.compare_figures_of(file_name) : nullptr;
        if (now == nullptr && other == nullptr) {
            return "";
        }
        const auto side = [](const run_figures* f, auto value) {
            return f != nullptr ? value(*f) : std::string(k_absent_value);
        };
        const auto figure = [&](const char* what, auto value) {
            return std::string(what) + " " + side(now, value) +
                   (comparing_ ? " &rarr; " + side(other, value) : "");
        };
        return "<p class=\"figures\">" +
               figure("wall", [](const run_figures& f) { return seconds_text(f.wall_ms) + " s"; }) +
               ", " +
               figure("processor",
                      [](const run_figures& f) { return seconds_text(f.cpu_ms) + " s"; }) +
               ", " + figure("peak", [](const run_figures& f) { return memory_text(f.peak_kib); }) +
               "</p>";
    }

    // The pass's totals and the runs that took longest, linked to their entries.
    std::string figures_summary() const {
        if (!options_.has_figures()) {
            return "";
        }
        std::int64_t wall = 0, cpu = 0, peak = 0;
        for (const measured_document& m : measured_) {
            wall = saturating_sum(wall, m.figures->wall_ms);
            cpu = saturating_sum(cpu, m.figures->cpu_ms);
            peak = std::max(peak, m.figures->peak_kib);
        }
        // The runs that took longest by wall time, longest first.
        std::vector<measured_document> longest = measured_;
        const auto by_time = [](const measured_document& a, const measured_document& b) {
            return a.figures->wall_ms != b.figures->wall_ms
                       ? a.figures->wall_ms > b.figures->wall_ms
                       : a.figures->document < b.figures->document;
        };
        const std::size_t shown = std::min(longest.size(), k_longest_runs);
        std::partial_sort(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(shown),
                          longest.end(), by_time);
        longest.resize(shown);
        std::string rows;
        for (const measured_document& m : longest) {
            const run_figures* f = m.figures;
            const std::string name = escaped(to_xml_text(run_name_of(f->document)));
            rows += "<tr><td>" +
                    (m.entry != k_no_entry
                         ? "<a href=\"#e" + std::to_string(m.entry) + "\">" + name + "</a>"
                         : name) +
                    "</td><td>" + seconds_text(f->wall_ms) + " s</td><td>" +
                    seconds_text(f->cpu_ms) + " s</td><td>" + memory_text(f->peak_kib) +
                    "</td></tr>";
        }
        return "<table class=\"summary\" id=\"totals\"><tr><th>wall time of the runs</th><td>" +
               grouped(seconds_text(wall)) +
               " s</td></tr><tr><th>processor time of the runs</th><td>" +
               grouped(seconds_text(cpu)) + " s</td></tr><tr><th>largest peak memory</th><td>" +
               memory_text(peak) + "</td></tr></table>\n<h3>The " + std::to_string(longest.size()) +
               " runs that took longest</h3><table class=\"summary\" id=\"longest\"><tr><th>run"
               "</th><th>wall</th><th>processor</th><th>peak</th></tr>" +
               rows + "</table>\n";
    }

    // A result with findings, and their words: "exit code, memory leak".
    struct failing_result {
        const result_entry* result;
        findings found;
        std::string words;
    };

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

    // The last line of a result's text that is not blank: of standard error, else of
    // standard output.
    static std::string last_line(const result_entry& result) {
        for (const text* t : {&result.err, &result.out}) {
            if (!*t) {
                continue;
            }
            const std::vector<std::string> lines = lines_of(**t);
            for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
                if (line->find_first_not_of(" \t\r") != std::string::npos) {
                    return (t == &result.err ? "standard error: \"" : "standard output: \"") +
                           *line + "\"";
                }
            }
        }
        return "";
    }

    // What runs that failed alike share: each failing result's findings, exit code and
    // last line in the shape of its failure.
    static std::string failure_key(const result_record& record,
                                   const std::vector<failing_result>& failing) {
        const std::string machine = record.name.value_or("");
        std::string key;
        for (const failing_result& f : failing) {
            key += f.words + '\x1f' + f.result->exitcode.value_or("") + '\x1f' +
                   normalised_line(last_line(*f.result), machine) + '\x1e';
        }
        return key;
    }

    // How the entry of runs that failed alike is headed: the first result's findings and
    // the shape of its last line.
    static std::string failure_words(const result_record& record,
                                     const std::vector<failing_result>& failing) {
        const failing_result& f = failing.front();
        const std::string line = normalised_line(last_line(*f.result), record.name.value_or(""));
        return f.words + (line.empty() ? "" : " - " + line);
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
                    text_mark('o', result.out) + text_mark('e', result.err) +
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
        for (const result_entry& result : record.results) {
            for (const auto& [which, t] : {std::pair{'o', &result.out}, {'e', &result.err}}) {
                if (!*t || (*t)->empty()) {
                    continue;
                }
                // A text met in the entry before has no line of its own.
                const std::uint32_t id = texts_->add(**t);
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
                item += std::string(1, k_joined_start) + which + std::to_string(id) + k_mark_end +
                        own + k_joined_end;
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
            "<table class=\"summary\"><tr><th>property</th><th>before</th>"
            "<th>now</th></tr>";
        for (const property_difference& d : c.differences) {
            count_finding(std::string(d.property) + " differs");
            if (std::string_view(d.property) == result_schema::k_stderr) {
                body += "<tr><td>stderr</td><td colspan=\"2\">changed, below</td></tr>";
                continue;
            }
            body += "<tr><td>" + std::string(d.property) + "</td><td>" +
                    escaped(d.old_value.value_or(k_absent_value)) + "</td><td>" +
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

    // Marks of a captured text in a spooled entry; neither byte can stand in XML text.
    static constexpr char k_mark_start = '\x01';
    static constexpr char k_mark_end = '\x02';
    // A text of a run that joined an entry: which text, its number, the lines the entry's
    // run lacks, and the end.
    static constexpr char k_joined_start = '\x03';
    static constexpr char k_joined_end = '\x04';

    const report_options& options_;
    bool comparing_;
    snapshot_pair pictures_;
    // The figures of each document read, and the number of its entry.
    static constexpr std::size_t k_no_entry = ~std::size_t{0};
    struct measured_document {
        const run_figures* figures;
        std::size_t entry;
    };
    std::vector<measured_document> measured_;
    std::optional<report_spool> body_;
    std::optional<shared_texts> texts_;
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
