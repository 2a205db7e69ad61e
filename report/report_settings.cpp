#include "report_settings.hpp"

#include <cstdio>
#include <vector>

config_table report_settings_table(report_settings& s) {
    return {
        {"xml_folder", &s.xml_folder},
        {"output_file", &s.output_file},
        {"print_stderr", &s.print_stderr},
        {"dokuwiki_format", &s.dokuwiki_format},
        {"ignore_exitcode_4", &s.ignore_exitcode_4},
        {"show_memleaks", &s.show_memleaks},
        {"show_clipped", &s.show_clipped},
        {"group_data", &s.group_data},
        {"report_type", &s.report_type},
        {"compare_folder", &s.compare_folder},
        {"print_stdout", &s.print_stdout},
        {"database", &s.database},
        {"pass_label", &s.pass_label},
        {"build_label", &s.build_label},
        {"history_passes", &s.history_passes},
    };
}

expected<int> report_settings::covered_passes() const {
    constexpr int k_default = 30;
    constexpr int k_most = 1000000;
    if (!is_set(history_passes)) {
        return k_default;
    }
    const std::string& given = *history_passes;
    const bool digits =
        given.size() <= 7 && given.find_first_not_of("0123456789") == std::string::npos;
    const int passes = digits ? std::stoi(given) : 0;
    if (passes < 1 || passes > k_most) {
        return fail("'history_passes' must be a whole number of passes from 1 to " +
                    std::to_string(k_most) + ", not '" + given + "'");
    }
    return passes;
}
