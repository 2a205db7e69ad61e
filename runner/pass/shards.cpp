/*
 * Deals a pass's machines out to shards by their place in the driver list, and tells from the
 * shards' journals whether all are done. Every shard must start from the same list in the same
 * order, or machines would be tested twice or left out. mark_shard_complete writes the closing
 * line that check_shards later looks for.
 */
#include "runner/pass/shards.hpp"

#include "common/console.hpp"
#include "common/line_file.hpp"
#include "common/platform.hpp"
#include "runner/pass/journal.hpp"

driver_list shard_of(driver_list drivers, const pass_plan& pass) {
    driver_list mine;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        // Indexes count from 0, shards from 1: of 3 shards, the second takes indexes 1, 4, 7.
        // shard_count must not be 0, the divisor here.
        if (static_cast<int>(i % static_cast<std::size_t>(pass.shard_count)) ==
            pass.shard_number - 1) {
            mine.push_back(std::move(drivers[i]));
        }
    }
    return mine;
}

status mark_shard_complete(const pass_plan& pass) {
    return pass_journal(journal_path(pass, pass.shard_number)).complete();
}

runner_end check_shards(const pass_plan& pass) {
    int incomplete = 0;
    for (int k = 1; k <= pass.shard_count; ++k) {
        // Complete when the journal's last whole line says so, so that no machine line can
        // be taken for it.
        const line_file journal(journal_path(pass, k), k_journal_heading);
        const expected<line_file::found> found = journal.look();
        // Stays false for a journal that is not ours or cannot be read, so doubt counts as
        // incomplete.
        bool complete = false;
        if (found && *found == line_file::found::ours) {
            std::string last;
            if (const status read = journal.read([&](std::string_view line) { last = line; });
                !read) {
                console::line(read.error());
            } else {
                complete = last == pass_journal::k_complete_line;
            }
        }
        console::print("shard %d/%d: %s\n", k, pass.shard_count,
                       complete ? "complete" : "incomplete");
        incomplete += complete ? 0 : 1;
    }
    return incomplete == 0 ? runner_end{0, "complete", {}} : runner_end{1, "incomplete", {}};
}
