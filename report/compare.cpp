/*
 * Sets a result document against the file of the same name in the compare folder and words the
 * differences as text. The writer hands each document to compare_with_other, which finds the
 * namesake and collects the properties that differ, then to comparison_text, and writes the text
 * it gets to the output of the options. It holds those options by reference, so they must outlive
 * it.
 */
#include "compare.hpp"

#include "platform.hpp"
#include "report_writer.hpp"
#include "result_schema.hpp"
#include "strings.hpp"

namespace {

const char* shown(const text& t) {
    return t ? t->c_str() : k_absent_value;
}

// No record and no such property both give the one static absent text, so the reference is valid
// even then. Otherwise it points into the record, which must outlive its use.
const text& value_of(const std::optional<result_record>& record, const char* property) {
    static const text absent;
    if (!record) {
        return absent;
    }
    const auto found = record->compared.find(property);
    return found != record->compared.end() ? found->second : absent;
}

class compare_writer : public report_writer {
  public:
    explicit compare_writer(const report_options& options) : options_(options) {}

    void document(const std::string& path, const std::optional<result_record>& record) override {
        const comparison c = compare_with_other(path, record, options_);
        const std::string out = comparison_text(c, value_of(record, result_schema::k_sourcefile),
                                                value_of(record, result_schema::k_name));
        std::fwrite(out.data(), 1, out.size(), options_.out);
    }

  private:
    const report_options& options_;
};

}  // namespace

const char* const k_compared_properties[4] = {
    result_schema::k_compared[0], result_schema::k_compared[1], result_schema::k_compared[2],
    result_schema::k_compared[3]};

std::string comparison_text(const comparison& c, const text& sourcefile, const text& name) {
    if (c.missing) {
        return c.name + " - missing\n";
    }
    std::string out;
    for (const property_difference& d : c.differences) {
        // Still empty only at the first difference, so the heading comes once, and a document
        // without differences gives an empty string.
        if (out.empty()) {
            out += std::string(shown(sourcefile)) + ": " + shown(name) + "\n";
        }
        out += std::string("'") + d.property + "' differs\n";
        out += std::string("\told: ") + shown(d.old_value) + "\n";
        out += std::string("\tnew: ") + shown(d.new_value) + "\n";
    }
    return out;
}

comparison compare_with_other(const std::string& path, const std::optional<result_record>& record,
                              const report_options& options) {
    comparison c;
    c.name = get_filename(path).value_or(path);
    c.other_path = join_path(options.settings.compare_folder.value_or(""), c.name);
    // A pipe or a device there is no document: it is never opened.
    const auto other_status = platform::stat_path(c.other_path);
    if (!other_status || !other_status->is_regular) {
        c.missing = true;
        return c;
    }
    c.other = read_result_record(c.other_path, true);
    for (const char* property : k_compared_properties) {
        const text& old_value = value_of(record, property);
        const text& new_value = value_of(c.other, property);
        // The old value is the document's own, the new one its namesake's. A property absent on
        // both sides is no difference; when the namesake gives no record, each property that the
        // document has is listed as differing.
        if (old_value != new_value) {
            c.differences.push_back({property, old_value, new_value});
        }
    }
    return c;
}

std::unique_ptr<report_writer> make_compare_writer(const report_options& options) {
    return std::make_unique<compare_writer>(options);
}
