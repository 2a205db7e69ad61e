/*
 * Finds the document of the same name in another folder, sets the two records' values against each
 * other and writes what differs as text. The namesake is looked up and read first, the differences
 * are worked out next, and the text is made from the finished `comparison` alone. Absence is
 * carried through as a value of its own and turned into words only when the text is written.
 */
#include "results/comparison.hpp"

#include "common/platform.hpp"
#include "common/strings.hpp"
#include "common/xml_text.hpp"
#include "results/result_schema.hpp"

namespace {

const char* shown(const text& t) {
    return t ? t->c_str() : k_absent_value;
}

}  // namespace

const text& compared_value(const result_record& record, std::string_view property) {
    // The function returns a reference, so the absent value has to outlive the call.
    static const text absent;
    const auto found = record.compared.find(property);
    return found != record.compared.end() ? found->second : absent;
}

const text& compared_value(const std::optional<result_record>& record, std::string_view property) {
    static const text absent;
    return record ? compared_value(*record, property) : absent;
}

namespace {

// A record that is not there has every value absent.
std::vector<property_difference> differences_of(const result_record* old_record,
                                                const result_record* new_record) {
    // An empty record stands in for one that is not there, so the loop needs no case of its own
    // for it: each property the other side has then comes out as a difference.
    static const result_record k_absent;
    std::vector<property_difference> differences;
    for (const char* property : result_schema::k_compared) {
        const text& old_value = compared_value(old_record ? *old_record : k_absent, property);
        const text& new_value = compared_value(new_record ? *new_record : k_absent, property);
        // Two absent values are equal, while an absent one against an empty text is a difference.
        if (old_value != new_value) {
            differences.push_back({property, old_value, new_value});
        }
    }
    return differences;
}

}  // namespace

std::vector<property_difference> compare_records(const std::optional<result_record>& old_record,
                                                 const std::optional<result_record>& new_record) {
    return differences_of(old_record ? &*old_record : nullptr, new_record ? &*new_record : nullptr);
}

std::vector<property_difference> compare_records(const result_record& old_record,
                                                 const result_record& new_record) {
    return differences_of(&old_record, &new_record);
}

// Two outcomes are kept apart here. No regular file sets `missing`, and the comparison ends there;
// a file that gives no record leaves `other` empty with `missing` false, so it is still compared,
// as a record without values.
comparison read_namesake(const std::string& path, const std::string& folder) {
    comparison c;
    c.name = get_filename(path).value_or(path);
    c.other_path = join_path(folder, c.name);
    // A pipe or a device there is no document: it is never opened.
    const auto other_status = platform::stat_path(c.other_path);
    if (!other_status || !other_status->is_regular) {
        c.missing = true;
        return c;
    }
    if (auto other = read_result_record(c.other_path, record_reading::with_compared)) {
        c.other = std::move(*other);
    }
    return c;
}

comparison compare_with_folder(const std::string& path, const std::optional<result_record>& record,
                               const std::string& folder) {
    comparison c = read_namesake(path, folder);
    // For a missing namesake the differences stay empty, which alone would look like two equal
    // documents, so `missing` has to be tested before them.
    if (!c.missing) {
        c.differences = compare_records(record, c.other);
    }
    return c;
}

// Absent names are filled in rather than left out: the source file "a.c" without a machine gives
// "a.c: (absent)".
std::string run_heading(const text& sourcefile, const text& name) {
    return escape_controls(shown(sourcefile)) + ": " + escape_controls(shown(name));
}

std::string comparison_text(const comparison& c, const text& sourcefile, const text& name) {
    return comparison_lines(c, run_heading(sourcefile, name));
}

std::string comparison_lines(const comparison& c, const std::string& heading) {
    // A document's names keep to their line; the values compared are written as they are.
    if (c.missing) {
        return escape_controls(to_xml_text(c.name)) + " - missing\n";
    }
    std::string out;
    for (const property_difference& d : c.differences) {
        // The heading goes in with the first difference, so a comparison without any gives an
        // empty string, and later differences follow under the same heading.
        if (out.empty()) {
            out += heading + "\n";
        }
        out += std::string("'") + d.property + "' differs\n";
        out += std::string("\told: ") + shown(d.old_value) + "\n";
        out += std::string("\tnew: ") + shown(d.new_value) + "\n";
    }
    return out;
}
