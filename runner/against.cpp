#include "runner/against.hpp"

#include <algorithm>

#include "common/platform.hpp"
#include "common/strings.hpp"
#include "results/comparison.hpp"
#include "results/outcome.hpp"
#include "results/pass_build.hpp"
#include "results/result_schema.hpp"

namespace {

const runner_end k_same{0, "same", {}};
const runner_end k_differs{1, "differs", {}};
const runner_end k_no_reference{k_exit_cannot_judge, "no reference", {}};

runner_end untestable(std::string reason) {
    return {k_exit_untestable, "untestable", std::move(reason)};
}

// The exit code of a result whose program could not be started.
const std::string k_not_started = std::to_string(platform::k_exit_not_started);

bool emulator_was_started(const result_record& record) {
    return std::none_of(record.results.begin(), record.results.end(),
                        [](const result_entry& r) { return r.exitcode == k_not_started; });
}

}  // namespace

status check_reference(const std::string& folder, const std::string& output_folder) {
    const auto found = platform::stat_path(folder);
    if (!found) {
        return fail("the reference folder '" + folder + "' does not exist");
    }
    if (!found->is_folder) {
        return fail("the reference folder '" + folder + "' is not a folder");
    }
    const auto reference = platform::resolved_path(folder);
    const auto output = platform::resolved_path(output_folder);
    if (reference && output && *reference == *output) {
        return fail("the reference folder '" + folder +
                    "' is the pass's own output folder - it would be compared with itself");
    }
    return {};
}

runner_end compare_against(const pass_outcome& pass, const std::string& folder,
                           const judging& rules, notes& said) {
    if (pass.emulator_not_started) {
        return untestable("the emulator could not be started");
    }
    if (pass.end.status != 0) {
        // Refused, or ended, for a reason that is not the build's: no commit is judged by
        // it. An interrupt keeps its own status, which is above 127 already.
        runner_end end = pass.end;
        end.status = std::max(end.status, k_exit_cannot_judge);
        return end;
    }
    if (pass.saved_documents.empty()) {
        return untestable("the pass saved no result document to compare");
    }
    std::vector<std::string> saved = pass.saved_documents;
    std::sort(saved.begin(), saved.end());
    bool differs = false;
    bool unreadable = false;
    said.emplace_back();
    said.push_back("comparing " + escape_controls(folder_words(pass.output_folder)) +
                   " with the reference " + escape_controls(folder_words(folder)));
    for (const std::string& path : saved) {
        expected<result_record> record = read_result_record(path, record_reading::with_compared);
        if (!record) {
            // The pass's own document: this build could not be judged.
            return untestable(path + " - does not parse");
        }
        if (!emulator_was_started(*record)) {
            return untestable("the emulator could not be started for '" + path + "'");
        }
        // The reference is the earlier state: its values are the old ones.
        comparison c = read_namesake(path, folder);
        if (!c.missing && !c.other) {
            said.push_back(c.name + " - does not parse in the reference folder");
            unreadable = true;
            continue;
        }
        const judged_outcome now = judge_record(*record, rules);
        std::optional<judged_outcome> before;
        if (!c.missing) {
            c.differences = compare_records(*c.other, *record);
            before = judge_record(*c.other, rules);
        }
        const run_change change = classify(before ? &*before : nullptr, &now);
        // Each run by its source file, its machine and its variant in words.
        const std::string variant =
            record->results.empty() ? "" : spelled_variant_text(record->results.front().parts);
        std::string out =
            comparison_lines(c, run_heading(compared_value(*record, result_schema::k_sourcefile),
                                            compared_value(*record, result_schema::k_name)) +
                                    (variant.empty() ? "" : " (" + escape_controls(variant) + ")"));
        // A run that fails, or passes, other than before in a result the comparison does not
        // look at is said all the same.
        if (out.empty() && change != run_change::same) {
            out = escape_controls(c.name) + " - " + change_words(change) + "\n";
        }
        // The comparison's lines, each on a line of its own.
        for (std::size_t from = 0; from < out.size();) {
            const std::size_t end = out.find('\n', from);
            said.push_back(out.substr(from, end - from));
            from = end + 1;
        }
        differs = differs || change != run_change::same;
    }
    if (unreadable) {
        return k_no_reference;
    }
    return differs ? k_differs : k_same;
}
