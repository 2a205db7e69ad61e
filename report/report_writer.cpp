/*
 * Chooses the writer that turns result documents into a report, and words the failure given when
 * that report cannot be written. The factory goes by kind_of, so a report_type missing from its
 * table, such as 9, also ends at the error writer.
 */
#include "report/report_writer.hpp"

failure write_failure(const report_settings& settings, const std::string& why) {
    // An unset output_file leaves empty quotes in the message.
    return fail("could not write to '" + settings.output_file.value_or("") + "': " + why);
}

namespace {

class no_report_writer : public report_writer {
  public:
    status document(const std::string&, const std::optional<result_record>&) override { return {}; }
};

}  // namespace

std::unique_ptr<report_writer> make_no_report_writer() {
    return std::make_unique<no_report_writer>();
}

std::unique_ptr<report_writer> make_report_writer(const report_options& options) {
    switch (kind_of(options.settings)) {
        case report_kind::compare:
            return make_compare_writer(options);
        case report_kind::html:
            return make_html_writer(options);
        case report_kind::junit:
            return make_junit_writer(options);
        // These kinds share the fallback below the switch.
        case report_kind::errors:
        case report_kind::history:
        case report_kind::history_page:
        case report_kind::bisect:
        case report_kind::serve:
            break;
    }
    return make_error_writer(options);
}
