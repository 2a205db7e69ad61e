#include "against.hpp"

#include <algorithm>

#include "compare.hpp"
#include "console.hpp"
#include "platform.hpp"
#include "result_schema.hpp"

namespace {

constexpr runner_end k_same{0, "same"};
constexpr runner_end k_differs{1, "differs"};
constexpr runner_end k_untestable{k_exit_untestable, "untestable"};

// The exit code of a result whose program could not be started.
const std::string k_not_started = std::to_string(platform::k_exit_not_started);

}  // namespace

runner_end compare_against(const pass_context& ctx, const runner_end& pass,
                           std::vector<std::string> saved, const std::string& folder) {
    if (ctx.emulator_not_started) {
        console::line("the emulator could not be started");
        return k_untestable;
    }
    if (pass.status != 0) {
        return pass;
    }
    if (saved.empty()) {
        console::line("the pass saved no result document to compare");
        return k_untestable;
    }
    std::sort(saved.begin(), saved.end());
    report_settings settings;
    settings.xml_folder = ctx.output_folder();
    settings.compare_folder = folder;
    const report_options options{settings};
    bool differs = false;
    console::line("");
    console::print("comparing with '%s'\n", folder.c_str());
    for (const std::string& path : saved) {
        const std::optional<result_record> record = read_result_record(path, true);
        if (record) {
            for (const result_entry& result : record->results) {
                if (result.exitcode == k_not_started) {
                    console::print("the emulator could not be started for '%s'\n", path.c_str());
                    return k_untestable;
                }
            }
        }
        comparison c = compare_with_other(path, record, options);
        // The reference is the earlier state: its values are the old ones.
        for (property_difference& d : c.differences) {
            std::swap(d.old_value, d.new_value);
        }
        const auto value = [&](const char* property) -> text {
            if (!record) {
                return std::nullopt;
            }
            const auto found = record->compared.find(property);
            return found != record->compared.end() ? found->second : std::nullopt;
        };
        const std::string out =
            comparison_text(c, value(result_schema::k_sourcefile), value(result_schema::k_name));
        console::write(out);
        differs = differs || !out.empty();
    }
    return differs ? k_differs : k_same;
}
