#include "report_settings.hpp"

#include <vector>

std::vector<config_entry> report_settings_table(report_settings& s) {
    return {
        {"xml_folder", k_config_text, &s.xml_folder},
        {"output_file", k_config_text, &s.output_file},
        {"print_stderr", k_config_integer, &s.print_stderr},
        {"dokuwiki_format", k_config_integer, &s.dokuwiki_format},
        {"ignore_exitcode_4", k_config_integer, &s.ignore_exitcode_4},
        {"show_memleaks", k_config_integer, &s.show_memleaks},
        {"show_clipped", k_config_integer, &s.show_clipped},
        {"group_data", k_config_integer, &s.group_data},
        {"report_type", k_config_integer, &s.report_type},
        {"compare_folder", k_config_text, &s.compare_folder},
        {"print_stdout", k_config_integer, &s.print_stdout},
        {nullptr, -1, nullptr},
    };
}

report_options make_report_options(const report_settings& s, std::FILE* out) {
    report_options options;
    options.out = out;
    options.print_stderr = s.print_stderr;
    options.dokuwiki_format = s.dokuwiki_format;
    options.ignore_exitcode_4 = s.ignore_exitcode_4;
    options.show_memleaks = s.show_memleaks;
    options.show_clipped = s.show_clipped;
    options.report_type = s.report_type;
    options.compare_folder = &s.compare_folder;
    options.print_stdout = s.print_stdout;
    return options;
}
