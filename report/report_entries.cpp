#include "report_entries.hpp"

#include <optional>

#include "compare.hpp"
#include "xml.hpp"

namespace {

using text = std::optional<std::string>;

// The root attributes an entry shows.
struct run_description {
    text name, sourcefile, bios, ramsize, autosave, dipswitch, dipvalue, configuration, confsetting;

    bool shows_dipswitch() const { return dipswitch && dipvalue; }
    bool shows_configuration() const { return configuration && confsetting; }
};

struct findings {
    bool exit_failure = false;
    bool memory_leak = false;
    bool clipped = false;
    bool reset_scope = false;
    bool output_wanted = false;
    bool errors_wanted = false;

    bool any() const {
        return exit_failure || memory_leak || clipped || reset_scope || output_wanted ||
               errors_wanted;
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

findings judge(const text& exitcode, const text& out, const text& err, const report_options& o) {
    findings f;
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

void write_dokuwiki(std::FILE* out, const run_description& d, const xmlNode* devices,
                    const text& exitcode, const text& std_out, const text& std_err,
                    const findings& f, bool heading) {
    if (heading) {
        std::fprintf(out, "===== %s =====\n", shown(d.sourcefile));
    }
    std::fprintf(out, "==== %s ====\n", shown(d.name));
    if (d.bios) {
        std::fprintf(out, "  * BIOS: ''%s''\n", d.bios->c_str());
    }
    if (d.ramsize) {
        std::fprintf(out, "  * Ramsize: ''%s''\n", d.ramsize->c_str());
    }
    if (d.shows_dipswitch()) {
        std::fprintf(out, "  * Dipswitch: ''%s'' Value: ''%s'' \n", d.dipswitch->c_str(),
                     d.dipvalue->c_str());
    }
    if (d.shows_configuration()) {
        std::fprintf(out, "  * Configuration: ''%s'' Value: ''%s'' \n", d.configuration->c_str(),
                     d.confsetting->c_str());
    }
    if (devices != nullptr) {
        for (const xmlAttr* a = devices->properties; a != nullptr; a = a->next) {
            std::fprintf(out, "  * Device: ''%s %s''\n", from_xml(a->name),
                         attribute_value(a).c_str());
        }
    }
    if (d.autosave) {
        std::fputs("  * Autosave: ''yes''\n", out);
    }
    std::fprintf(out, "  * Error code: ''%s''\n", shown(exitcode));
    if (non_empty(std_out) && (f.exit_failure || f.clipped || f.output_wanted)) {
        std::fprintf(out, "<code>\n%s\n</code>\n", std_out->c_str());
    }
    if (non_empty(std_err) &&
        (f.exit_failure || f.memory_leak || f.reset_scope || f.errors_wanted)) {
        std::fprintf(out, "<code>\n%s\n</code>\n", std_err->c_str());
    }
    std::fputs("\n", out);
}

void write_plain(std::FILE* out, const run_description& d, const xmlNode* devices,
                 const text& exitcode, const text& std_out, const text& std_err,
                 const findings& f) {
    std::fprintf(out, "%s: %s", shown(d.sourcefile), shown(d.name));
    if (d.bios) {
        std::fprintf(out, " (bios %s)", d.bios->c_str());
    }
    if (d.ramsize) {
        std::fprintf(out, " (ramsize %s)", d.ramsize->c_str());
    }
    if (d.shows_dipswitch()) {
        std::fprintf(out, " (dipswitch %s value %s)", d.dipswitch->c_str(), d.dipvalue->c_str());
    }
    if (d.shows_configuration()) {
        std::fprintf(out, " (configuration %s value %s)", d.configuration->c_str(),
                     d.confsetting->c_str());
    }
    if (devices != nullptr) {
        for (const xmlAttr* a = devices->properties; a != nullptr; a = a->next) {
            std::fprintf(out, " (%s %s)", from_xml(a->name), attribute_value(a).c_str());
        }
    }
    if (d.autosave) {
        std::fputs(" (autosave)", out);
    }
    std::fprintf(out, " (%s)\n", shown(exitcode));
    if (non_empty(std_out) && (f.exit_failure || f.clipped || f.output_wanted)) {
        std::fprintf(out, "%s\n", std_out->c_str());
    }
    if (non_empty(std_err) && (f.exit_failure || f.memory_leak || f.errors_wanted)) {
        std::fprintf(out, "%s\n", std_err->c_str());
    }
}

}  // namespace

int report_document(const std::string& path, const report_options& options, int first_in_group) {
    if (options.report_type == k_report_compare) {
        compare_document(path, options);
        return 0;
    }
    const xml_doc doc = read_xml_file(path, 0, "UTF-8");
    if (!doc || doc->children == nullptr) {
        return 0;
    }
    const xmlNode* root = doc->children;
    run_description d;
    d.name = get_attribute(root, "name");
    d.sourcefile = get_attribute(root, "sourcefile");
    d.bios = get_attribute(root, "bios");
    d.ramsize = get_attribute(root, "ramsize");
    d.autosave = get_attribute(root, "autosave");
    d.dipswitch = get_attribute(root, "dipswitch");
    d.dipvalue = get_attribute(root, "dipvalue");
    d.configuration = get_attribute(root, "configuration");
    d.confsetting = get_attribute(root, "confsetting");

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
            const findings f = judge(exitcode, out, err, options);
            if (!f.any()) {
                continue;
            }
            if (options.dokuwiki_format != 0) {
                write_dokuwiki(options.out, d, devices, exitcode, out, err, f, heading);
                heading = false;
            } else {
                write_plain(options.out, d, devices, exitcode, out, err, f);
            }
            reported = 1;
        }
    }
    return reported;
}
