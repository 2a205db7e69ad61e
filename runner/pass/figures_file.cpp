#include "runner/pass/figures_file.hpp"

#include "common/platform.hpp"
#include "common/strings.hpp"

figures_file::~figures_file() {
    // A failure here comes after the pass's end was said; the lines are written anyway.
    static_cast<void>(sync());
}

status figures_file::start() {
    return file_.start();
}

status figures_file::keep() {
    const expected<line_file::found> found = file_.look();
    if (!found) {
        return found.failed();
    }
    if (*found != line_file::found::ours) {
        return start();
    }
    // A last line cut short by a kill goes, so that the next line starts on its own.
    return file_.repair();
}

status figures_file::record(const std::vector<run_figures>& runs) {
    if (runs.empty()) {
        return {};
    }
    std::vector<std::string> lines;
    for (const run_figures& f : runs) {
        lines.push_back(figures_line(f));
    }
    return file_.append(lines, line_file::durability::paced);
}

status figures_file::sync() {
    return file_.sync();
}

std::string figures_path(const pass_plan& pass, int shard_number) {
    return pass_file_path(pass, shard_number, k_figures_name, k_shard_figures_prefix);
}

expected<std::unordered_map<std::string, std::int64_t>> machine_wall_times(
    const std::string& folder) {
    // The pass before as a preparation kept it, under what the folder's figures say since.
    expected<figures_by_document> figures =
        read_figures_file(join_path(folder, k_earlier_figures_name));
    if (!figures) {
        return figures.failed();
    }
    expected<figures_by_document> since = read_folder_figures(folder);
    if (!since) {
        return since.failed();
    }
    for (auto& [document, f] : *since) {
        figures->insert_or_assign(document, std::move(f));
    }
    std::unordered_map<std::string, std::int64_t> times;
    for (const auto& [document, f] : *figures) {
        times[f.machine] = saturating_sum(times[f.machine], f.wall_ms);
    }
    return times;
}
