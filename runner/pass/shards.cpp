#include "shards.hpp"

#include "console.hpp"
#include "files.hpp"
#include "journal.hpp"
#include "platform.hpp"

namespace {

// The line a shard's journal ends with once all its machines are finished.
constexpr const char* k_shard_complete = "complete";

// True when the journal's whole last line is the complete line, so that no machine line can
// be taken for it.
bool ends_complete(const std::string& text) {
    const std::string last_line = std::string(k_shard_complete) + "\n";
    return text.size() >= last_line.size() &&
           text.compare(text.size() - last_line.size(), std::string::npos, last_line) == 0 &&
           (text.size() == last_line.size() || text[text.size() - last_line.size() - 1] == '\n');
}

}  // namespace

driver_list shard_of(driver_list drivers, const pass_context& ctx) {
    driver_list mine;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (static_cast<int>(i % static_cast<std::size_t>(ctx.shard_count)) ==
            ctx.shard_number - 1) {
            mine.push_back(std::move(drivers[i]));
        }
    }
    return mine;
}

status mark_shard_complete(const pass_context& ctx) {
    return platform::append_line_durably(journal_path(ctx, ctx.shard_number), k_shard_complete);
}

runner_end check_shards(const pass_context& ctx) {
    int incomplete = 0;
    for (int k = 1; k <= ctx.shard_count; ++k) {
        const std::string path = journal_path(ctx, k);
        const auto status = platform::stat_path(path);
        bool complete = false;
        if (status && status->is_regular && !platform::is_link(path)) {
            const expected<std::string> text = read_file(path);
            if (!text) {
                console::line(text.error());
            }
            complete = text && ends_complete(*text);
        }
        console::print("shard %d/%d: %s\n", k, ctx.shard_count,
                       complete ? "complete" : "incomplete");
        incomplete += complete ? 0 : 1;
    }
    return incomplete == 0 ? runner_end{0, "complete"} : runner_end{1, "incomplete"};
}
