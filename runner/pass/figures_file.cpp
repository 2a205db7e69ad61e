#include "figures_file.hpp"

#include "files.hpp"
#include "platform.hpp"
#include "strings.hpp"

namespace {

constexpr std::chrono::seconds k_sync_interval{1};

}  // namespace

figures_file::~figures_file() {
    // A failure here comes after the pass's end was said; the lines are written anyway.
    static_cast<void>(sync());
}

status figures_file::start() {
    if (platform::path_exists(path_) && !platform::truncate_file(path_, 0)) {
        return fail("could not empty '" + path_ + "'");
    }
    return platform::append_line_durably(path_, k_figures_heading);
}

status figures_file::keep() {
    if (!platform::path_exists(path_)) {
        return start();
    }
    const auto found = platform::stat_path(path_);
    if (platform::is_link(path_) || !found || !found->is_regular) {
        return fail("'" + path_ + "' is not a plain file");
    }
    expected<std::string> text = read_file(path_);
    if (!text) {
        return text.failed();
    }
    // A last line cut short by a kill goes, so that the next line starts on its own.
    const std::size_t last = text->rfind('\n');
    const std::size_t whole = last == std::string::npos ? 0 : last + 1;
    if (whole == 0) {
        return start();
    }
    if (whole == text->size()) {
        return {};
    }
    return platform::truncate_file(path_, static_cast<std::int64_t>(whole));
}

status figures_file::record(const std::vector<run_figures>& runs) {
    if (runs.empty()) {
        return {};
    }
    std::string lines;
    for (const run_figures& f : runs) {
        lines += (lines.empty() ? "" : "\n") + figures_line(f);
    }
    if (status appended = platform::append_line(path_, lines); !appended) {
        return appended;
    }
    unsynced_ = true;
    if (std::chrono::steady_clock::now() - synced_ < k_sync_interval) {
        return {};
    }
    return sync();
}

status figures_file::sync() {
    if (!unsynced_) {
        return {};
    }
    unsynced_ = false;
    synced_ = std::chrono::steady_clock::now();
    return platform::sync_file(path_);
}

std::string figures_path(const pass_context& ctx, int shard_number) {
    return pass_file_path(ctx, shard_number, k_figures_name, k_shard_figures_prefix);
}

std::unordered_map<std::string, std::int64_t> machine_wall_times(const std::string& folder) {
    std::unordered_map<std::string, std::int64_t> times;
    const expected<figures_by_document> figures = read_folder_figures(folder);
    if (figures) {
        for (const auto& [document, f] : *figures) {
            times[f.machine] += f.wall_ms;
        }
    }
    return times;
}
