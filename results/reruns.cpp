/*
 * Reads the numbered rerun documents of a run and weighs their outcomes against its first one. The
 * caller judges the records in between, since verdict_of takes outcomes and not documents.
 */
#include "results/reruns.hpp"

#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"

std::string rerun_path(const std::string& folder, const std::string& run_name, int k) {
    return join_path(join_path(folder, std::string(k_reruns_folder)),
                     run_name + "." + std::to_string(k) + ".xml");
}

bool keeps_reruns(const std::string& folder) {
    const auto found = platform::stat_path(join_path(folder, std::string(k_reruns_folder)));
    return found && found->is_folder;
}

std::vector<result_record> read_reruns(const std::string& folder, const std::string& run_name,
                                       record_reading reading) {
    std::vector<result_record> reruns;
    for (int k = 1; k <= k_most_reruns; ++k) {
        const std::string path = rerun_path(folder, run_name, k);
        // Numbering must have no gaps: with 1, 2 and 4 present, 4 is not read.
        if (!platform::stat_path(path)) {
            break;
        }
        // A skipped document leaves no place in the list, so an index does not give k.
        if (expected<result_record> record = read_result_record(path, reading)) {
            reruns.push_back(std::move(*record));
        }
    }
    return reruns;
}

rerun_verdict verdict_of(const judged_outcome& first, const std::vector<judged_outcome>& reruns) {
    if (reruns.empty()) {
        return rerun_verdict::none;
    }
    for (const judged_outcome& again : reruns) {
        // Both pointers are set, so added and missing cannot arise; a single differing rerun
        // decides.
        if (classify(&first, &again) != run_change::same) {
            return rerun_verdict::flaky;
        }
    }
    return rerun_verdict::confirmed;
}
