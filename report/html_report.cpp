#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "compare.hpp"
#include "platform.hpp"
#include "png_diff.hpp"
#include "report_writer.hpp"
#include "strings.hpp"

namespace {

namespace fs = std::filesystem;

// Texts longer than this are folded, to be opened with a click.
constexpr std::size_t k_fold_bytes = 2000;
constexpr std::size_t k_fold_lines = 20;
// Beyond this many lines on a side the standard error texts are shown whole, not diffed.
constexpr std::size_t k_diff_lines = 2000;

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            if (from < text.size()) {
                lines.push_back(text.substr(from));
            }
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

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
    if (a.size() > k_diff_lines || b.size() > k_diff_lines) {
        return text_block("standard error before", old_text) +
               text_block("standard error now", new_text);
    }
    // The longest common subsequence, from the end, then walked from the start.
    std::vector<std::vector<std::uint32_t>> common(a.size() + 1,
                                                   std::vector<std::uint32_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::string out = "<pre class=\"diff\">";
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            out += "<span class=\"same\">  " + escaped(a[i]) + "</span>\n";
            ++i;
            ++j;
        } else if (j < b.size() && (i == a.size() || common[i][j + 1] >= common[i + 1][j])) {
            out += "<ins>+ " + escaped(b[j]) + "</ins>\n";
            ++j;
        } else {
            out += "<del>- " + escaped(a[i]) + "</del>\n";
            ++i;
        }
    }
    return out + "</pre>\n";
}

std::string parts_text(const variant_parts& parts) {
    std::string out;
    for (const variant_part& part : parts) {
        std::string item;
        switch (part.kind) {
            case variant_part_kind::bios:
                item = "BIOS " + part.value;
                break;
            case variant_part_kind::ramsize:
                item = "RAM size " + part.value;
                break;
            case variant_part_kind::dipswitch:
                item = "DIP switch " + part.name + " = " + part.value;
                break;
            case variant_part_kind::configuration:
                item = "configuration " + part.name + " = " + part.value;
                break;
            case variant_part_kind::device:
                item = "device " + part.name + " " + part.value;
                break;
            case variant_part_kind::autosave:
                item = "save state";
                break;
        }
        out += "<li>" + escaped(item) + "</li>";
    }
    return out.empty() ? "" : "<ul class=\"parts\">" + out + "</ul>";
}

bool failed(const text& exitcode, const text& timeout) {
    return (exitcode && *exitcode != "0") || timeout.has_value();
}

const char* const k_style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; } h2 { border-bottom: 2px solid #888; margin-top: 2em; }
table.summary { border-collapse: collapse; } table.summary td, table.summary th {
  border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
article { border: 1px solid #ccc; border-radius: 4px; margin: 1em 0; padding: 0.5em 1em; }
article h3 { margin: 0.2em 0; font-family: monospace; }
.finding { color: #a00; font-weight: bold; } .note { color: #666; font-style: italic; }
pre { background: #f6f6f6; padding: 0.5em; overflow-x: auto; white-space: pre-wrap; }
ins { background: #dfd; text-decoration: none; } del { background: #fdd; text-decoration: none; }
.snapshots { display: flex; gap: 1em; flex-wrap: wrap; } .snapshots figure { margin: 0; }
.snapshots img { image-rendering: pixelated; min-width: 160px; border: 1px solid #999; }
)";

// The HTML report: the error report, or with a compare folder the comparison, with the
// snapshots of every changed machine side by side and their difference.
class html_writer : public report_writer {
  public:
    explicit html_writer(const report_options& options)
        : options_(options), comparing_(options.comparing()) {
        const fs::path report = fs::absolute(options.output_file ? *options.output_file : "report");
        report_folder_ = report.parent_path();
        images_folder_ = report_folder_ / (report.stem().string() + "_images");
    }

    void document(const std::string& path, const std::optional<result_record>& record) override {
        ++documents_;
        const std::string sourcefile =
            record ? record->sourcefile.value_or(k_absent_value) : k_absent_value;
        if (sections_.empty() || sections_.back().sourcefile != sourcefile) {
            sections_.push_back({sourcefile, ""});
        }
        section& s = sections_.back();
        if (!record) {
            s.body += "<article><h3>" + escaped(get_filename(path).value_or(path)) +
                      "</h3><p class=\"finding\">the document does not parse</p></article>\n";
            ++per_source_[sourcefile];
            return;
        }
        runs_ += record->results.size();
        const std::string entry =
            comparing_ ? comparison_entry(path, *record) : error_entry(*record);
        if (!entry.empty()) {
            s.body += entry;
            ++per_source_[sourcefile];
        }
    }

    void end() override {
        std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
        out += std::string("<title>") + (comparing_ ? "Comparison report" : "Error report") +
               "</title>\n<style>" + k_style + "</style>\n</head>\n<body>\n";
        out +=
            std::string("<h1>") + (comparing_ ? "Comparison report" : "Error report") + "</h1>\n";
        out += summary();
        for (const section& s : sections_) {
            if (s.body.empty()) {
                continue;
            }
            out += "<section>\n<h2>" + escaped(s.sourcefile) + "</h2>\n" + s.body + "</section>\n";
        }
        out += "</body>\n</html>\n";
        std::fwrite(out.data(), 1, out.size(), options_.out);
    }

  private:
    struct section {
        std::string sourcefile;
        std::string body;
    };

    std::string summary() const {
        std::string rows = "<tr><th>documents read</th><td id=\"documents\">" +
                           std::to_string(documents_) + "</td></tr>";
        rows += "<tr><th>runs</th><td id=\"runs\">" + std::to_string(runs_) + "</td></tr>";
        auto row = [&rows](const std::string& label, const std::string& id, std::size_t n) {
            rows += "<tr><th>" + label + "</th><td id=\"" + id + "\">" + std::to_string(n) +
                    "</td></tr>";
        };
        if (comparing_) {
            row("documents that differ", "differ", differ_);
            row("missing in the other folder", "missing", missing_);
            row("newly failing", "newly-failing", newly_failing_);
            row("newly passing", "newly-passing", newly_passing_);
        } else {
            row("runs with findings", "findings", runs_with_findings_);
        }
        for (const auto& [finding, count] : per_finding_) {
            row(escaped(finding), "finding-" + finding, count);
        }
        std::string sources;
        for (const auto& [source, count] : per_source_) {
            sources +=
                "<tr><td>" + escaped(source) + "</td><td>" + std::to_string(count) + "</td></tr>";
        }
        return "<table class=\"summary\" id=\"summary\">" + rows + "</table>\n" +
               (sources.empty() ? std::string()
                                : "<h3>Entries per source file</h3><table class=\"summary\">" +
                                      sources + "</table>\n");
    }

    std::string header(const result_record& record) const {
        return "<h3>" + escaped(record.name.value_or(k_absent_value)) + "</h3>" +
               "<p class=\"note\">" + escaped(record.file_name) + "</p>" +
               (record.results.empty() ? "" : parts_text(record.results.front().parts));
    }

    std::string error_entry(const result_record& record) {
        std::string body;
        for (const result_entry& result : record.results) {
            const findings f = judge(result, options_);
            if (!f.any()) {
                continue;
            }
            ++runs_with_findings_;
            std::string list;
            auto finding = [&](bool on, const std::string& word) {
                if (on) {
                    list += "<li class=\"finding\">" + escaped(word) + "</li>";
                    ++per_finding_[word];
                }
            };
            finding(f.exit_failure, "exit code");
            finding(f.timed_out.has_value(), "time-out");
            finding(f.memory_leak, "memory leak");
            finding(f.clipped, "clipped samples");
            finding(f.reset_scope, "reset scope");
            body += "<div class=\"result\"><p>exit code <b>" +
                    escaped(result.exitcode.value_or(k_absent_value)) + "</b>" +
                    (f.timed_out ? " &mdash; timed out after " + escaped(*f.timed_out) + " seconds"
                                 : "") +
                    "</p><ul>" + list + "</ul>" + text_block("standard output", result.out) +
                    text_block("standard error", result.err) + "</div>\n";
        }
        return body.empty() ? "" : "<article>" + header(record) + body + "</article>\n";
    }

    std::string comparison_entry(const std::string& path, const result_record& record) {
        const comparison c = compare_with_other(path, record, options_);
        if (c.missing) {
            ++missing_;
            return "<article>" + header(record) +
                   "<p class=\"finding\">missing in the other folder</p></article>\n";
        }
        if (c.differences.empty()) {
            return "";
        }
        ++differ_;
        const text& old_code = record.compared.at("exitcode");
        const text& old_timeout = record.compared.at("timeout");
        const text new_code = c.other ? c.other->compared.at("exitcode") : text{};
        const text new_timeout = c.other ? c.other->compared.at("timeout") : text{};
        if (!failed(old_code, old_timeout) && failed(new_code, new_timeout)) {
            ++newly_failing_;
        } else if (failed(old_code, old_timeout) && !failed(new_code, new_timeout)) {
            ++newly_passing_;
        }
        std::string body =
            "<table class=\"summary\"><tr><th>property</th><th>before</th>"
            "<th>now</th></tr>";
        for (const property_difference& d : c.differences) {
            ++per_finding_[std::string(d.property) + " differs"];
            if (std::string(d.property) == "stderr") {
                body += "<tr><td>stderr</td><td colspan=\"2\">changed, below</td></tr>";
                continue;
            }
            body += "<tr><td>" + std::string(d.property) + "</td><td>" +
                    escaped(d.old_value.value_or(k_absent_value)) + "</td><td>" +
                    escaped(d.new_value.value_or(k_absent_value)) + "</td></tr>";
        }
        body += "</table>\n";
        for (const property_difference& d : c.differences) {
            if (std::string(d.property) == "png_crc") {
                body += snapshots(record, c);
            } else if (std::string(d.property) == "stderr") {
                body += "<h4>standard error</h4>" + line_diff(d.old_value, d.new_value);
            }
        }
        return "<article>" + header(record) + body + "</article>\n";
    }

    // The path of the first snapshot in the stored run folder of one side, when it is there.
    std::optional<fs::path> stored_snapshot(const std::string& folder,
                                            const std::optional<result_record>& record) const {
        if (!record || !record->snapshot_path) {
            return std::nullopt;
        }
        const fs::path image = fs::absolute(fs::path(folder) / run_name_of(record->file_name) /
                                            *record->snapshot_path);
        const auto status = platform::stat_path(image.string());
        if (!status || !status->is_regular) {
            return std::nullopt;
        }
        return image;
    }

    std::string image_tag(const fs::path& image, const std::string& caption) const {
        const std::string relative = fs::relative(image, report_folder_).generic_string();
        return "<figure><img src=\"" + escaped(relative) + "\" alt=\"" + escaped(caption) +
               "\"><figcaption>" + escaped(caption) + "</figcaption></figure>";
    }

    std::string snapshots(const result_record& record, const comparison& c) {
        const auto old_image = stored_snapshot(text_of(options_.xml_folder_path), record);
        const auto new_image = stored_snapshot(options_.compare_folder->value_or(""), c.other);
        std::string out = "<div class=\"snapshots\">";
        out += old_image ? image_tag(*old_image, "before")
                         : "<p class=\"note\">the earlier pass kept no snapshot</p>";
        out += new_image ? image_tag(*new_image, "now")
                         : "<p class=\"note\">this pass kept no snapshot</p>";
        std::string note;
        if (old_image && new_image) {
            std::string error;
            const auto a = read_png(old_image->string(), error);
            const auto b = a ? read_png(new_image->string(), error) : std::nullopt;
            if (!a || !b) {
                note = "a snapshot could not be decoded: " + error;
            } else {
                const image_difference d = compare_images(*a, *b);
                std::error_code ignored;
                fs::create_directories(images_folder_, ignored);
                const fs::path marked = images_folder_ / (run_name_of(record.file_name) + ".png");
                if (const auto failure = write_png(marked.string(), d.marked)) {
                    note = "the difference image could not be written: " + *failure;
                } else {
                    char share[32];
                    std::snprintf(share, sizeof share, "%.2f",
                                  d.total > 0 ? 100.0 * static_cast<double>(d.differing) /
                                                    static_cast<double>(d.total)
                                              : 0.0);
                    out += image_tag(marked, std::to_string(d.differing) + " of " +
                                                 std::to_string(d.total) + " pixels differ (" +
                                                 share + "%)");
                }
            }
        }
        out += "</div>\n";
        return out + (note.empty() ? "" : "<p class=\"note\">" + escaped(note) + "</p>\n");
    }

    static const std::string& text_of(const std::string* s) {
        static const std::string empty;
        return s != nullptr ? *s : empty;
    }

    const report_options& options_;
    bool comparing_;
    fs::path report_folder_;
    fs::path images_folder_;
    std::vector<section> sections_;
    std::size_t documents_ = 0;
    std::size_t runs_ = 0;
    std::size_t runs_with_findings_ = 0;
    std::size_t differ_ = 0;
    std::size_t missing_ = 0;
    std::size_t newly_failing_ = 0;
    std::size_t newly_passing_ = 0;
    std::map<std::string, std::size_t> per_finding_;
    std::map<std::string, std::size_t> per_source_;
};

}  // namespace

std::unique_ptr<report_writer> make_html_writer(const report_options& options) {
    return std::make_unique<html_writer>(options);
}
