#include "compare.hpp"

#include "platform.hpp"
#include "strings.hpp"
#include "xml.hpp"

namespace {

struct property {
    const char* name;
    const char* expression;
    const char* attribute;
};

constexpr property k_properties[] = {
    {"exitcode", "/output/result", "exitcode"},
    {"timeout", "/output/result", "timeout"},
    {"stderr", "/output/result", "stderr"},
    {"png_crc", "/output/result/dir[@name='snap']//file", "png_crc"},
};

// One side of the comparison: a document that may not have parsed.
struct side {
    xml_doc doc;
    xpath_context context;

    explicit side(const std::string& path) : doc(read_xml_file(path)) {
        if (doc) {
            context.reset(xmlXPathNewContext(doc.get()));
        }
    }
    std::optional<std::string> value(const char* expression, const char* attribute) const {
        return context ? get_xpath_attribute(context.get(), expression, attribute) : std::nullopt;
    }
};

const char* shown(const std::optional<std::string>& t) {
    return t ? t->c_str() : k_absent_value;
}

}  // namespace

std::optional<std::string> get_xpath_attribute(xmlXPathContext* context, const char* expression,
                                               const char* attribute) {
    const xpath_object result(xmlXPathEvalExpression(to_xml(expression), context));
    if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr ||
        result->nodesetval->nodeNr == 0) {
        return std::nullopt;
    }
    return get_attribute(result->nodesetval->nodeTab[0], attribute);
}

void compare_document(const std::string& path, const report_options& options) {
    const std::string name = get_filename(path).value_or(path);
    const std::string other = join_path(
        options.compare_folder != nullptr ? options.compare_folder->value_or("") : "", name);
    // A pipe or a device there is no document: it is never opened.
    const auto other_status = platform::stat_path(other);
    if (!other_status || !other_status->is_regular) {
        std::fprintf(options.out, "%s - missing\n", name.c_str());
        return;
    }
    const side old_side(path);
    if (!old_side.doc) {
        note_unreadable(options, path);
    }
    const side new_side(other);
    bool header_due = true;
    for (const property& p : k_properties) {
        const auto old_value = old_side.value(p.expression, p.attribute);
        const auto new_value = new_side.value(p.expression, p.attribute);
        if (old_value == new_value) {
            continue;
        }
        if (header_due) {
            std::fprintf(options.out, "%s: %s\n", shown(old_side.value("/output", "sourcefile")),
                         shown(old_side.value("/output", "name")));
            header_due = false;
        }
        std::fprintf(options.out, "'%s' differs\n", p.name);
        std::fprintf(options.out, "\told: %s\n", shown(old_value));
        std::fprintf(options.out, "\tnew: %s\n", shown(new_value));
    }
}
