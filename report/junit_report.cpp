#include <map>

#include "compare.hpp"
#include "report_writer.hpp"
#include "strings.hpp"
#include "xml.hpp"

namespace {

// The findings of one result in words, for a failure message.
std::string findings_text(const result_entry& result, const findings& f) {
    std::string words;
    auto add = [&words](const std::string& word) { words += (words.empty() ? "" : ", ") + word; };
    if (f.exit_failure) {
        add("exit code " + result.exitcode.value_or(""));
    }
    if (f.timed_out) {
        add("timed out after " + *f.timed_out + " seconds");
    }
    if (f.memory_leak) {
        add("memory leak");
    }
    if (f.clipped) {
        add("clipped samples");
    }
    if (f.reset_scope) {
        add("reset scope");
    }
    if (f.output_wanted) {
        add("standard output");
    }
    if (f.errors_wanted) {
        add("standard error");
    }
    return words;
}

// The error report's decisions as JUnit XML: a suite per source file, a case per document.
class junit_writer : public report_writer {
  public:
    explicit junit_writer(const report_options& options) : options_(options) {}

    void document(const std::string& path, const std::optional<result_record>& record) override {
        const std::string file_name = get_filename(path).value_or(path);
        const std::string sourcefile =
            record ? record->sourcefile.value_or(k_absent_value) : k_absent_value;
        suite& s = suite_of(sourcefile);
        xmlNode* testcase = xmlNewChild(s.node, nullptr, to_xml("testcase"), nullptr);
        set_text_attribute(testcase, "classname", sourcefile);
        set_text_attribute(testcase, "name", run_name_of(file_name));
        ++s.tests;
        if (!record) {
            xmlNode* error = xmlNewChild(testcase, nullptr, to_xml("error"), nullptr);
            set_text_attribute(error, "message", "the result document does not parse");
            ++s.errors;
            return;
        }
        std::string message;
        std::string out;
        std::string err;
        for (const result_entry& result : record->results) {
            const findings f = judge(result, options_);
            if (f.any()) {
                message += (message.empty() ? "" : "; ") + findings_text(result, f);
            }
            out += result.out.value_or("");
            err += result.err.value_or("");
        }
        bool skipped = false;
        if (options_.comparing()) {
            const comparison c = compare_with_other(path, record, options_);
            if (c.missing) {
                skipped = true;
                xmlNode* skip = xmlNewChild(testcase, nullptr, to_xml("skipped"), nullptr);
                set_text_attribute(skip, "message",
                                   "missing in " + options_.compare_folder->value_or(""));
            } else if (!c.differences.empty()) {
                std::string differing;
                for (const property_difference& d : c.differences) {
                    differing += (differing.empty() ? "" : ", ") + std::string(d.property);
                }
                message += (message.empty() ? "" : "; ") + ("differs: " + differing);
            }
        }
        if (!message.empty() && !skipped) {
            xmlNode* failure = xmlNewChild(testcase, nullptr, to_xml("failure"), nullptr);
            set_text_attribute(failure, "message", message);
            set_text_attribute(failure, "type", "finding");
            ++s.failures;
        }
        s.skipped += skipped ? 1 : 0;
        xmlNewTextChild(testcase, nullptr, to_xml("system-out"), to_xml(out));
        xmlNewTextChild(testcase, nullptr, to_xml("system-err"), to_xml(err));
    }

    // One suite per source file, in the order the files were first met: the same file in
    // either mode.
    bool groups_by_source() const override { return true; }

    void end() override {
        int tests = 0, failures = 0, errors = 0, skipped = 0;
        for (const suite& s : suites_) {
            set_text_attribute(s.node, "tests", std::to_string(s.tests));
            set_text_attribute(s.node, "failures", std::to_string(s.failures));
            set_text_attribute(s.node, "errors", std::to_string(s.errors));
            set_text_attribute(s.node, "skipped", std::to_string(s.skipped));
            tests += s.tests;
            failures += s.failures;
            errors += s.errors;
            skipped += s.skipped;
        }
        set_text_attribute(root_, "tests", std::to_string(tests));
        set_text_attribute(root_, "failures", std::to_string(failures));
        set_text_attribute(root_, "errors", std::to_string(errors));
        set_text_attribute(root_, "skipped", std::to_string(skipped));
        xmlDocFormatDump(options_.out, doc_.get(), 1);
    }

  private:
    struct suite {
        xmlNode* node;
        int tests = 0, failures = 0, errors = 0, skipped = 0;
    };

    suite& suite_of(const std::string& sourcefile) {
        const auto found = by_name_.find(sourcefile);
        if (found != by_name_.end()) {
            return suites_[found->second];
        }
        xmlNode* node = xmlNewChild(root_, nullptr, to_xml("testsuite"), nullptr);
        set_text_attribute(node, "name", sourcefile);
        by_name_.emplace(sourcefile, suites_.size());
        suites_.push_back({node});
        return suites_.back();
    }

    const report_options& options_;
    xml_doc doc_{xmlNewDoc(to_xml("1.0"))};
    xmlNode* root_ = [this] {
        xmlNode* node = xmlNewNode(nullptr, to_xml("testsuites"));
        xmlDocSetRootElement(doc_.get(), node);
        return node;
    }();
    std::vector<suite> suites_;
    std::map<std::string, std::size_t> by_name_;
};

}  // namespace

std::unique_ptr<report_writer> make_junit_writer(const report_options& options) {
    return std::make_unique<junit_writer>(options);
}
