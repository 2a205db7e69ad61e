#include "report/report_settings.hpp"

#include <cstdio>
#include <tuple>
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
        {"change_percent", &s.change_percent},
        {"least_time_change_ms", &s.least_time_change_ms},
        {"least_memory_change_kib", &s.least_memory_change_kib},
        {"build_revision", &s.build_revision},
        {"unstable_changes", &s.unstable_changes},
        {"known_issues", &s.known_issues},
        {"bisect_section", &s.bisect_section},
        {"dated_label", &s.dated_label},
        {"bisect_repository", &s.bisect_repository},
        {"bisect_build_command", &s.bisect_build_command},
        {"bisect_emulator", &s.bisect_emulator},
        {"bisect_runner", &s.bisect_runner},
        {"bisect_build_seconds", &s.bisect_build_seconds},
        {"bisect_run_seconds", &s.bisect_run_seconds},
        {"bisect_total_seconds", &s.bisect_total_seconds},
        {"bisect_groups", &s.bisect_groups},
    };
}

namespace {

// A setting that holds a whole number from `least` to `most`: `otherwise` when it is not
// given; a failure, naming the setting and what it counts, for any other text.
expected<int> whole_number(const growable_string& value, const char* name, const char* what,
                           int otherwise, int least, int most) {
    if (!is_set(value)) {
        return otherwise;
    }
    const std::string& given = *value;
    const bool digits = !given.empty() && given.size() <= 9 &&
                        given.find_first_not_of("0123456789") == std::string::npos;
    const int number = digits ? std::stoi(given) : -1;
    if (number < least || number > most) {
        return fail("'" + std::string(name) + "' must be a whole number of " + what + " from " +
                    std::to_string(least) + " to " + std::to_string(most) + ", not '" + given +
                    "'");
    }
    return number;
}

}  // namespace

expected<report_settings::bisect_limits> report_settings::bisection_limits() const {
    bisect_limits limits;
    for (const auto& [value, name, what, target, most] :
         {std::tuple{&bisect_build_seconds, "bisect_build_seconds", "seconds",
                     &limits.build_seconds, 604800},
          std::tuple{&bisect_run_seconds, "bisect_run_seconds", "seconds", &limits.run_seconds,
                     604800},
          std::tuple{&bisect_total_seconds, "bisect_total_seconds", "seconds",
                     &limits.total_seconds, 604800},
          std::tuple{&bisect_groups, "bisect_groups", "groups", &limits.groups, 1000}}) {
        const expected<int> read = whole_number(*value, name, what, *target, 1, most);
        if (!read) {
            return read.failed();
        }
        *target = *read;
    }
    return limits;
}

expected<int> report_settings::covered_passes() const {
    return whole_number(history_passes, "history_passes", "passes", 30, 1, 1000000);
}

expected<report_settings::figure_rules> report_settings::change_rules() const {
    figure_rules rules;
    const expected<int> percent =
        whole_number(change_percent, "change_percent", "percent", rules.percent, 1, 1000);
    if (!percent) {
        return percent.failed();
    }
    const expected<int> time = whole_number(least_time_change_ms, "least_time_change_ms",
                                            "milliseconds", rules.least_time_ms, 0, 100000000);
    if (!time) {
        return time.failed();
    }
    const expected<int> memory = whole_number(least_memory_change_kib, "least_memory_change_kib",
                                              "KiB", rules.least_memory_kib, 0, 100000000);
    if (!memory) {
        return memory.failed();
    }
    return figure_rules{*percent, *time, *memory};
}

judging report_settings::judging_rules() const {
    return {static_cast<bool>(ignore_exitcode_4), static_cast<bool>(show_memleaks),
            static_cast<bool>(show_clipped), static_cast<bool>(print_stdout),
            static_cast<bool>(print_stderr)};
}

expected<int> report_settings::unstable_at() const {
    return whole_number(unstable_changes, "unstable_changes", "changes", 3, 1, 1000000);
}

std::string report_settings::bisect_section_name() const {
    return is_set(bisect_section) ? *bisect_section : "bisect";
}

expected<figures_by_document> report_figures(const std::string& folder) {
    expected<figures_by_document> read = read_folder_figures(folder);
    if (!read) {
        return fail("could not read the figures of '" + folder + "': " + read.error());
    }
    return read;
}
