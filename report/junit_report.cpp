#include <libxml/xmlsave.h>

#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "common/strings.hpp"
#include "common/xml.hpp"
#include "common/xml_text.hpp"
#include "report/report_writer.hpp"
#include "report/spool.hpp"
#include "results/comparison.hpp"
#include "results/reruns.hpp"

namespace {

// The document as libxml2 writes it indented, the way the whole report is written.
std::string document_text(xmlDoc* doc) {
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemory(doc, &text, &size, 1);
    return take_xml_bytes(text, size);
}

// What stands between `before` and `after` in the text.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
    const std::size_t from = text.find(before) + before.size();
    return text.substr(from, text.rfind(after) - from);
}

// Elements written as they stand in the whole report: each inside stand-in parents of its
// depth, in a document of its own, so that the text is escaped and indented exactly as
// one document of them all would be.
class report_layout {
  public:
    report_layout() {
        xmlNode* outer = xmlNewDocNode(doc_.get(), nullptr, to_xml("a"), nullptr);
        xmlDocSetRootElement(doc_.get(), outer);
        inner_ = xmlNewChild(outer, nullptr, to_xml("b"), nullptr);
    }
    ~report_layout() {
        if (save_ != nullptr) {
            xmlSaveClose(save_);
        }
    }
    report_layout(const report_layout&) = delete;
    report_layout& operator=(const report_layout&) = delete;

    // Writes a test case, two levels deep, with its indentation and line end, as a piece
    // of the group; the stand-in parents are written around it but left out of the piece.
    status write_test_case(xmlNode* testcase, report_spool& spool, std::size_t group) {
        if (save_ == nullptr) {
            // Without an encoding the text is escaped as in a document written whole.
            save_ = xmlSaveToIO(
                [](void* file, const char* bytes, int length) {
                    return static_cast<int>(std::fwrite(bytes, 1, static_cast<std::size_t>(length),
                                                        static_cast<std::FILE*>(file)));
                },
                nullptr, spool.file(), nullptr, XML_SAVE_FORMAT);
        }
        xmlAddChild(inner_, testcase);
        const std::uint64_t start = spool.position();
        xmlSaveTree(save_, inner_->parent);
        xmlSaveFlush(save_);
        const std::uint64_t end = spool.position();
        xmlUnlinkNode(testcase);
        static const std::size_t k_before = std::strlen("<a>\n  <b>\n");
        static const std::size_t k_after = std::strlen("  </b>\n</a>");
        // What a failed write left out is no test case; the spool gives the failure.
        if (end < start + k_before + k_after) {
            return spool.failure();
        }
        return spool.add_piece(group, start + k_before, end - start - k_before - k_after);
    }
    // The start and end tag of an element one level deep, with their indentation.
    std::pair<std::string, std::string> tags(xmlNode* element) {
        xmlAddChild(inner_->parent, element);
        xmlNewChild(element, nullptr, to_xml("x"), nullptr);
        xmlUnlinkNode(inner_);
        const std::string text = document_text(doc_.get());
        xmlUnlinkNode(element);
        xmlAddChild(xmlDocGetRootElement(doc_.get()), inner_);
        const std::string inside = between(text, "<a>\n", "</a>\n");
        const std::string child = "    <x/>\n";
        const std::size_t at = inside.find(child);
        return {inside.substr(0, at), inside.substr(at + child.size())};
    }
    xmlDoc* doc() const { return doc_.get(); }

  private:
    xml_doc doc_{xmlNewDoc(to_xml("1.0"))};
    xmlNode* inner_ = nullptr;
    xmlSaveCtxt* save_ = nullptr;
};

// The error report's decisions as JUnit XML: a suite per source file, a case per document.
// Each case is written out as its document is read, into a spool by suite; the suites
// and their counts are put together at the end.
class junit_writer : public report_writer {
  public:
    explicit junit_writer(const report_options& options) : options_(options) {}

    status begin() override {
        expected<report_spool> spool =
            report_spool::create(options_.settings.output_file.value_or("report"));
        if (!spool) {
            return write_failure(options_.settings, spool.error());
        }
        spool_.emplace(std::move(*spool));
        return {};
    }

    status document(const std::string& path, const std::optional<result_record>& record) override {
        const std::string file_name = get_filename(path).value_or(path);
        const std::string sourcefile =
            record ? record->sourcefile.value_or(k_absent_value) : k_absent_value;
        const std::size_t index = suite_of(sourcefile);
        suite& s = suites_[index];
        xmlNode* testcase = xmlNewDocNode(layout_.doc(), nullptr, to_xml("testcase"), nullptr);
        set_text_attribute(testcase, "classname", sourcefile);
        set_text_attribute(testcase, "name", to_xml_text(run_name_of(file_name)));
        // With the runner's figures, every case has the time its runs took, as CI systems
        // read it; a document with none took none.
        if (options_.has_figures()) {
            const run_figures* f = options_.figures_of(file_name);
            const std::int64_t ms = f != nullptr ? f->wall_ms : 0;
            set_text_attribute(testcase, "time", seconds_text(ms));
            s.time_ms += ms;
        }
        ++s.tests;
        if (!record) {
            xmlNode* error = xmlNewChild(testcase, nullptr, to_xml("error"), nullptr);
            set_text_attribute(error, "message", "the result document does not parse");
            ++s.errors;
        } else {
            describe(path, *record, testcase, s);
        }
        const status written = layout_.write_test_case(testcase, *spool_, index);
        xmlFreeNode(testcase);
        if (!written) {
            return write_failure(options_.settings, written.error());
        }
        return {};
    }

    // One suite per source file, in the order the files were first met: the same file in
    // either mode.
    bool groups_by_source() const override { return true; }

    status end() override {
        int tests = 0, failures = 0, errors = 0, skipped = 0;
        std::int64_t time_ms = 0;
        for (const suite& s : suites_) {
            tests += s.tests;
            failures += s.failures;
            errors += s.errors;
            skipped += s.skipped;
            time_ms += s.time_ms;
        }
        // The whole report's frame, with the counts, written as one document of it would be.
        xml_doc frame(xmlNewDoc(to_xml("1.0")));
        xmlNode* root = xmlNewDocNode(frame.get(), nullptr, to_xml("testsuites"), nullptr);
        xmlDocSetRootElement(frame.get(), root);
        set_counts(root, tests, failures, errors, skipped);
        set_time(root, time_ms);
        std::FILE* out = options_.out;
        if (suites_.empty()) {
            const std::string text = document_text(frame.get());
            std::fwrite(text.data(), 1, text.size(), out);
            return {};
        }
        xmlNewChild(root, nullptr, to_xml("x"), nullptr);
        const std::string text = document_text(frame.get());
        const std::size_t child = text.find("  <x/>\n");
        std::fwrite(text.data(), 1, child, out);
        for (std::size_t i = 0; i < suites_.size(); ++i) {
            const suite& s = suites_[i];
            xmlNode* node = xmlNewDocNode(layout_.doc(), nullptr, to_xml("testsuite"), nullptr);
            set_text_attribute(node, "name", s.name);
            set_counts(node, s.tests, s.failures, s.errors, s.skipped);
            set_time(node, s.time_ms);
            const auto [start, finish] = layout_.tags(node);
            xmlFreeNode(node);
            std::fwrite(start.data(), 1, start.size(), out);
            if (status copied = spool_->copy_group(i, out); !copied) {
                return write_failure(options_.settings, copied.error());
            }
            std::fwrite(finish.data(), 1, finish.size(), out);
        }
        const std::string rest = text.substr(child + std::string("  <x/>\n").size());
        std::fwrite(rest.data(), 1, rest.size(), out);
        return {};
    }

  private:
    struct suite {
        std::string name;
        int tests = 0, failures = 0, errors = 0, skipped = 0;
        std::int64_t time_ms = 0;
    };

    // The time of a suite or of the whole report, the sum of its cases', when the runner's
    // figures are there.
    void set_time(xmlNode* node, std::int64_t ms) const {
        if (options_.has_figures()) {
            set_text_attribute(node, "time", seconds_text(ms));
        }
    }

    static void set_counts(xmlNode* node, int tests, int failures, int errors, int skipped) {
        set_text_attribute(node, "tests", std::to_string(tests));
        set_text_attribute(node, "failures", std::to_string(failures));
        set_text_attribute(node, "errors", std::to_string(errors));
        set_text_attribute(node, "skipped", std::to_string(skipped));
    }

    // A try of a run as a child of its case: what it found, and its texts.
    static void add_try(xmlNode* testcase, const char* element, const std::string& words,
                        const std::string& out, const std::string& err) {
        xmlNode* node = xmlNewChild(testcase, nullptr, to_xml(element), nullptr);
        set_text_attribute(node, "message", words);
        set_text_attribute(node, "type", "finding");
        xmlNewTextChild(node, nullptr, to_xml("system-out"), to_xml(out));
        xmlNewTextChild(node, nullptr, to_xml("system-err"), to_xml(err));
    }

    // What a document's results find in words, and its texts.
    std::tuple<std::string, std::string, std::string> described(const result_record& record) const {
        std::string message, out, err;
        for (const result_entry& result : record.results) {
            const findings f = judge(result, options_.judged);
            if (f.any()) {
                message += (message.empty() ? "" : "; ") + finding_words(f, result.exitcode);
            }
            out += result.out.value_or("");
            err += result.err.value_or("");
        }
        return {message, out, err};
    }

    void describe(const std::string& path, const result_record& record, xmlNode* testcase,
                  suite& s) const {
        auto [message, out, err] = described(record);
        bool skipped = false;
        if (options_.comparing()) {
            const comparison c =
                compare_with_folder(path, record, options_.settings.compare_folder.value_or(""));
            if (c.missing) {
                skipped = true;
                xmlNode* skip = xmlNewChild(testcase, nullptr, to_xml("skipped"), nullptr);
                set_text_attribute(skip, "message",
                                   "missing in " + options_.settings.compare_folder.value_or(""));
            } else if (!c.other) {
                message += (message.empty() ? "" : "; ") +
                           ("does not parse in " + options_.settings.compare_folder.value_or(""));
            } else if (c.differences.empty() && !message.empty() &&
                       options_.settings.junit_new_only) {
                skipped = true;
                xmlNode* skip = xmlNewChild(testcase, nullptr, to_xml("skipped"), nullptr);
                set_text_attribute(skip, "message",
                                   "fails as in " + options_.settings.compare_folder.value_or("") +
                                       ": " + message);
            } else if (!c.differences.empty()) {
                std::string differing;
                for (const property_difference& d : c.differences) {
                    differing += (differing.empty() ? "" : ", ") + std::string(d.property);
                }
                message += (message.empty() ? "" : "; ") + ("differs: " + differing);
            }
        }
        // A run made again after the pass: flaky on this build when a rerun gave another
        // result, a passed test with each failing try as a flakyFailure, as the common
        // readers of JUnit take them; else each failing rerun of a failing test a
        // rerunFailure.
        const std::vector<result_record> reruns =
            options_.comparing()
                ? std::vector<result_record>{}
                : read_reruns(options_.settings.xml_folder.value_or("."),
                              run_name_of(record.file_name),
                              options_.reads_compared() ? record_reading::with_compared
                                                        : record_reading::plain);
        std::vector<judged_outcome> again;
        for (const result_record& r : reruns) {
            again.push_back(judge_record(r, options_.judged));
        }
        const judged_outcome first = judge_record(record, options_.judged);
        const rerun_verdict verdict = verdict_of(first, again);
        const auto tries = [&](const char* element, bool with_first) {
            if (with_first && !message.empty()) {
                add_try(testcase, element, message, out, err);
            }
            for (const result_record& r : reruns) {
                if (const auto [words, try_out, try_err] = described(r); !words.empty()) {
                    add_try(testcase, element, words, try_out, try_err);
                }
            }
        };
        if (verdict == rerun_verdict::flaky && !skipped) {
            tries("flakyFailure", true);
        } else if (!message.empty() && !skipped) {
            xmlNode* failure = xmlNewChild(testcase, nullptr, to_xml("failure"), nullptr);
            set_text_attribute(failure, "message", message);
            set_text_attribute(failure, "type", "finding");
            ++s.failures;
            tries("rerunFailure", false);
        }
        s.skipped += skipped ? 1 : 0;
        xmlNewTextChild(testcase, nullptr, to_xml("system-out"), to_xml(out));
        xmlNewTextChild(testcase, nullptr, to_xml("system-err"), to_xml(err));
    }

    std::size_t suite_of(const std::string& sourcefile) {
        const auto found = by_name_.find(sourcefile);
        if (found != by_name_.end()) {
            return found->second;
        }
        by_name_.emplace(sourcefile, suites_.size());
        suites_.push_back({sourcefile});
        return suites_.size() - 1;
    }

    const report_options& options_;
    report_layout layout_;
    std::optional<report_spool> spool_;
    std::vector<suite> suites_;
    std::map<std::string, std::size_t> by_name_;
};

}  // namespace

std::unique_ptr<report_writer> make_junit_writer(const report_options& options) {
    return std::make_unique<junit_writer>(options);
}
