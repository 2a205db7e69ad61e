#include "report_entries.hpp"

#include <optional>

#include "compare.hpp"
#include "variant_parts.hpp"
#include "xml.hpp"

namespace {

using text = std::optional<std::string>;

// What an entry shows of the document's root: its name, source file and variant parts.
struct run_description {
    text name, sourcefile;
    variant_parts parts;
};

struct findings {
    bool exit_failure = false;
    bool memory_leak = false;
    bool clipped = false;
    bool reset_scope = false;
    bool output_wanted = false;
    bool errors_wanted = false;
    text timed_out;  // the time limit, when the run was ended at it

    bool any() const {
        return exit_failure || memory_leak || clipped || reset_scope || output_wanted ||
               errors_wanted || timed_out.has_value();
    }
};

bool contains(const text& haystack, const char* needle) {
    return haystack && haystack->find(needle) != std::string::npos;
}
bool non_empty(const text& t) {
    return t && !t->empty();
}
const char* shown(const text& t) {
    return t ? t->c_str() : k_absent_value;
}

findings judge(const xmlNode* result, const text& exitcode, const text& out, const text& err,
               const report_options& o) {
    findings f;
    f.timed_out = get_attribute(result, "timeout");
    f.exit_failure =
        exitcode && *exitcode != "0" && !(*exitcode == "4" && o.ignore_exitcode_4 != 0);
    f.memory_leak = o.show_memleaks != 0 && contains(err, "--- memory leak warning ---");
    f.clipped =
        o.show_clipped != 0 && contains(out, "clipped") && !contains(out, " 0% samples clipped");
    f.reset_scope = contains(err, "called within reset scope by");
    f.output_wanted = o.print_stdout != 0 && non_empty(out);
    f.errors_wanted = o.print_stderr != 0 && non_empty(err);
    return f;
}

void write_dokuwiki(std::FILE* out, const run_description& d, const text& exitcode,
                    const text& std_out, const text& std_err, const findings& f, bool heading) {
    if (heading) {
        std::fprintf(out, "===== %s =====\n", shown(d.sourcefile));
    }
    std::fprintf(out, "==== %s ====\n", shown(d.name));
    for (const variant_part& part : d.parts) {
        const char* name = part.name.c_str();
        const char* value = part.value.c_str();
        switch (part.kind) {
            case variant_part_kind::bios:
                std::fprintf(out, "  * BIOS: ''%s''\n", value);
                break;
            case variant_part_kind::ramsize:
                std::fprintf(out, "  * Ramsize: ''%s''\n", value);
                break;
            case variant_part_kind::dipswitch:
                std::fprintf(out, "  * Dipswitch: ''%s'' Value: ''%s'' \n", name, value);
                break;
            case variant_part_kind::configuration:
                std::fprintf(out, "  * Configuration: ''%s'' Value: ''%s'' \n", name, value);
                break;
            case variant_part_kind::device:
                std::fprintf(out, "  * Device: ''%s %s''\n", name, value);
                break;
            case variant_part_kind::autosave:
                std::fputs("  * Autosave: ''yes''\n", out);
                break;
        }
    }
    std::fprintf(out, "  * Error code: ''%s''\n", shown(exitcode));
    if (f.timed_out) {
        std::fprintf(out, "  * Timed out after %s seconds\n", f.timed_out->c_str());
    }
    if (non_empty(std_out) && (f.exit_failure || f.clipped || f.output_wanted)) {
        std::fprintf(out, "<code>\n%s\n</code>\n", std_out->c_str());
    }
    // The DokuWiki form brings the standard error text in for a reset-scope message too;
    // the plain form does not. The two forms have always differed here: keep them so.
    if (non_empty(std_err) &&
        (f.exit_failure || f.memory_leak || f.reset_scope || f.errors_wanted)) {
        std::fprintf(out, "<code>\n%s\n</code>\n", std_err->c_str());
    }
    std::fputs("\n", out);
}

void write_plain(std::FILE* out, const run_description& d, const text& exitcode,
                 const text& std_out, const text& std_err, const findings& f) {
    std::fprintf(out, "%s: %s%s", shown(d.sourcefile), shown(d.name),
                 plain_variant_text(d.parts).c_str());
    std::fprintf(out, " (%s)\n", shown(exitcode));
    if (f.timed_out) {
        std::fprintf(out, "Timed out after %s seconds\n", f.timed_out->c_str());
    }
    if (non_empty(std_out) && (f.exit_failure || f.clipped || f.output_wanted)) {
        std::fprintf(out, "%s\n", std_out->c_str());
    }
    // No reset-scope case here, unlike the DokuWiki form (see there).
    if (non_empty(std_err) && (f.exit_failure || f.memory_leak || f.errors_wanted)) {
        std::fprintf(out, "%s\n", std_err->c_str());
    }
}

// The variant parts a result document's root and its "devices" element name.
variant_parts parts_of(const xmlNode* root, const xmlNode* devices) {
    variant_parts parts;
    auto add = [&parts](variant_part_kind kind, const text& name, const text& value) {
        parts.push_back({kind, name.value_or(""), value.value_or("")});
    };
    if (const text bios = get_attribute(root, "bios")) {
        add(variant_part_kind::bios, std::nullopt, bios);
    }
    if (const text ramsize = get_attribute(root, "ramsize")) {
        add(variant_part_kind::ramsize, std::nullopt, ramsize);
    }
    const text dipswitch = get_attribute(root, "dipswitch");
    const text dipvalue = get_attribute(root, "dipvalue");
    if (dipswitch && dipvalue) {
        add(variant_part_kind::dipswitch, dipswitch, dipvalue);
    }
    const text configuration = get_attribute(root, "configuration");
    const text confsetting = get_attribute(root, "confsetting");
    if (configuration && confsetting) {
        add(variant_part_kind::configuration, configuration, confsetting);
    }
    if (devices != nullptr) {
        for (const xmlAttr* a = devices->properties; a != nullptr; a = a->next) {
            add(variant_part_kind::device, std::string(from_xml(a->name)), attribute_value(a));
        }
        // Options whose names are not attribute names, in the form the runner writes them.
        for (const xmlNode* option = devices->children; option != nullptr; option = option->next) {
            if (is_element(option, "option")) {
                add(variant_part_kind::device, get_attribute(option, "name"),
                    get_attribute(option, "value"));
            }
        }
    }
    if (get_attribute(root, "autosave")) {
        add(variant_part_kind::autosave, std::nullopt, std::nullopt);
    }
    return parts;
}

}  // namespace

int report_document(const std::string& path, const report_options& options, int first_in_group) {
    if (options.report_type == k_report_compare) {
        compare_document(path, options);
        return 0;
    }
    const xml_doc doc = read_xml_file(path, 0, "UTF-8");
    if (!doc) {
        note_unreadable(options, path);
        return 0;
    }
    if (doc->children == nullptr) {
        return 0;
    }
    const xmlNode* root = doc->children;
    run_description d;
    d.name = get_attribute(root, "name");
    d.sourcefile = get_attribute(root, "sourcefile");
    const xmlNode* devices = nullptr;
    int reported = 0;
    bool heading = first_in_group != 0;
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (is_element(child, "devices")) {
            devices = child;
        } else if (is_element(child, "result")) {
            const text exitcode = get_attribute(child, "exitcode");
            const text err = get_attribute(child, "stderr");
            const text out = get_attribute(child, "stdout");
            const findings f = judge(child, exitcode, out, err, options);
            if (!f.any()) {
                continue;
            }
            // The devices element stands before the results, so the parts are complete here.
            d.parts = parts_of(root, devices);
            if (options.dokuwiki_format != 0) {
                write_dokuwiki(options.out, d, exitcode, out, err, f, heading);
                heading = false;
            } else {
                write_plain(options.out, d, exitcode, out, err, f);
            }
            reported = 1;
        }
    }
    return reported;
}
