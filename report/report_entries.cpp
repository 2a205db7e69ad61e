#include <optional>
#include <set>

#include "common/strings.hpp"
#include "common/variant_parts.hpp"
#include "common/xml.hpp"
#include "report/dokuwiki_text.hpp"
#include "report/report_writer.hpp"
#include "results/comparison.hpp"

namespace {

// What an entry shows of the document's root: its name, source file and variant parts.
struct run_description {
    text name, sourcefile;
    variant_parts parts;
};

bool non_empty(const text& t) {
    return t && !t->empty();
}
const std::string& shown(const text& t) {
    static const std::string absent = k_absent_value;
    return t ? *t : absent;
}

// The variant parts with their names and values as `escape` writes them.
variant_parts escaped_parts(const variant_parts& parts,
                            std::string (*escape)(std::string_view text)) {
    variant_parts shown_parts = parts;
    for (variant_part& part : shown_parts) {
        part.name = escape(part.name);
        part.value = escape(part.value);
    }
    return shown_parts;
}

void write_dokuwiki(std::FILE* out, const run_description& d, const text& exitcode,
                    const text& std_out, const text& std_err, const findings& f, bool heading) {
    // DokuWiki reads no mark-up in a heading: there a name only keeps to its line.
    if (heading) {
        std::fprintf(out, "===== %s =====\n", escape_controls(shown(d.sourcefile)).c_str());
    }
    std::fprintf(out, "==== %s ====\n", escape_controls(shown(d.name)).c_str());
    for (const variant_part& part : escaped_parts(d.parts, dokuwiki_text)) {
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
    std::fprintf(out, "  * Error code: ''%s''\n", dokuwiki_text(shown(exitcode)).c_str());
    if (f.timed_out) {
        std::fprintf(out, "  * Timed out after %s seconds\n", dokuwiki_text(*f.timed_out).c_str());
    }
    if (non_empty(std_out) && (f.exit_failure || f.clipped || f.output_wanted)) {
        std::fprintf(out, "<code>\n%s\n</code>\n", dokuwiki_code_text(*std_out).c_str());
    }
    // The DokuWiki form brings the standard error text in for a reset-scope message too;
    // the plain form does not. The two forms have always differed here: keep them so.
    if (non_empty(std_err) &&
        (f.exit_failure || f.memory_leak || f.reset_scope || f.errors_wanted)) {
        std::fprintf(out, "<code>\n%s\n</code>\n", dokuwiki_code_text(*std_err).c_str());
    }
    std::fputs("\n", out);
}

void write_plain(std::FILE* out, const run_description& d, const text& exitcode,
                 const text& std_out, const text& std_err, const findings& f) {
    // The entry's first line is one line, whatever its names hold.
    std::fprintf(out, "%s: %s%s", escape_controls(shown(d.sourcefile)).c_str(),
                 escape_controls(shown(d.name)).c_str(),
                 plain_variant_text(escaped_parts(d.parts, escape_controls)).c_str());
    std::fprintf(out, " (%s)\n", escape_controls(shown(exitcode)).c_str());
    if (f.timed_out) {
        std::fprintf(out, "Timed out after %s seconds\n", escape_controls(*f.timed_out).c_str());
    }
    if (non_empty(std_out) && (f.exit_failure || f.clipped || f.output_wanted)) {
        std::fprintf(out, "%s\n", std_out->c_str());
    }
    // No reset-scope case here, unlike the DokuWiki form (see there).
    if (non_empty(std_err) && (f.exit_failure || f.memory_leak || f.errors_wanted)) {
        std::fprintf(out, "%s\n", std_err->c_str());
    }
}

// The error report in plain lines or in DokuWiki form: one entry per result with findings.
class error_writer : public report_writer {
  public:
    explicit error_writer(const report_options& options) : options_(options) {}

    // In grouped mode the DokuWiki heading stands before the first entry of a group;
    // without groups, before the first entry of each document.
    status group(const text& sourcefile) override {
        heading_due_ = headed_.count(sourcefile) == 0;
        group_ = sourcefile;
        return {};
    }

    // What fails to reach the file shows at its commit.
    status document(const std::string&, const std::optional<result_record>& record) override {
        if (!record) {
            return {};
        }
        if (!options_.settings.group_data) {
            heading_due_ = true;
        }
        run_description d;
        d.name = record->name;
        d.sourcefile = record->sourcefile;
        for (const result_entry& result : record->results) {
            const findings f = judge(result, options_.judged);
            if (!f.any()) {
                continue;
            }
            d.parts = result.parts;
            if (options_.settings.dokuwiki_format) {
                write_dokuwiki(options_.out, d, result.exitcode, result.out, result.err, f,
                               heading_due_);
                if (heading_due_ && options_.settings.group_data) {
                    headed_.insert(group_);
                }
                heading_due_ = false;
            } else {
                write_plain(options_.out, d, result.exitcode, result.out, result.err, f);
            }
        }
        return {};
    }

  private:
    const report_options& options_;
    bool heading_due_ = true;
    text group_;
    std::set<text> headed_;  // the groups whose heading was written
};

}  // namespace

std::unique_ptr<report_writer> make_error_writer(const report_options& options) {
    return std::make_unique<error_writer>(options);
}
