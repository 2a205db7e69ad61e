#include "runner_folders.hpp"

#include <optional>
#include <string>

#include "console.hpp"
#include "journal.hpp"
#include "strings.hpp"
#include "walk.hpp"

namespace {

// The process id in a runner's instance name when that runner ran on this host; none for
// another host's runner, whose folders are not this runner's to judge.
std::optional<long> local_process(const std::string& instance) {
    const std::string host = platform::host_name() + ".";
    const std::string digits =
        instance.rfind(host, 0) == 0 ? instance.substr(host.size()) : instance;
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stol(digits);
}

// True for the run folders of the runner instance: its first slot's, and its further
// slots' with their numbers after.
bool is_run_folder_of(const std::string& name, const std::string& instance) {
    const std::string own = std::string(k_run_folder_prefix) + instance;
    return name == own ||
           (name.rfind(own + ".", 0) == 0 &&
            name.find_first_not_of("0123456789", own.size() + 1) == std::string::npos);
}

// Removes what runners that no longer run left in the start folder: a runner killed for
// good cannot remove its temporary and run folders itself. Each runner holds its temporary
// folder locked while it runs, so a folder that can be locked, of a process that is gone,
// is no one's.
void remove_abandoned_folders(const pass_context& ctx) {
    const auto names = platform::read_directory(ctx.start_directory);
    if (!names) {
        return;
    }
    const std::string temp_prefix = k_temp_folder_prefix;
    for (const std::string& name : *names) {
        if (name.rfind(temp_prefix, 0) != 0 || name == temp_prefix + ctx.instance) {
            continue;
        }
        const std::string instance = name.substr(temp_prefix.size());
        const auto pid = local_process(instance);
        const std::string folder = join_path(ctx.start_directory, name);
        if (!pid || platform::process_exists(*pid) || platform::is_link(folder)) {
            continue;
        }
        const auto lock = platform::lock_folder(folder, platform::lock_kind::exclusive);
        if (!lock || !lock->taken()) {
            continue;
        }
        for (const std::string& run : *names) {
            if (is_run_folder_of(run, instance)) {
                console::lines(
                    clear_folder(join_path(ctx.start_directory, run), clearing::folder_too));
            }
        }
        console::lines(clear_folder(folder, clearing::folder_too));
    }
}

// True, after the message, when the lock was not taken.
bool refuse_when_held(const expected<platform::held_lock>& lock, const std::string& what) {
    if (!lock) {
        console::line(lock.error());
        return true;
    }
    if (lock->taken()) {
        return false;
    }
    if (lock->holder > 0) {
        console::print("%s is in use by the runner with process id %ld\n", what.c_str(),
                       lock->holder);
    } else {
        console::print("%s is in use by another runner\n", what.c_str());
    }
    return true;
}

}  // namespace

bool take_locks(const pass_context& ctx, runner_locks& locks) {
    // Without it, others may take this runner's folders for a gone runner's: the pass goes
    // on all the same, as a runner of an older build would.
    if (auto own = platform::lock_folder(ctx.temp_folder, platform::lock_kind::exclusive)) {
        locks.own = std::move(own->held);
    }
    remove_abandoned_folders(ctx);
    if (ctx.role == pass_role::check) {
        return true;
    }
    const std::string folder = "output folder '" + ctx.output_folder() + "'";
    auto output = platform::lock_folder(ctx.output_folder(), ctx.role == pass_role::shard
                                                                 ? platform::lock_kind::shared
                                                                 : platform::lock_kind::exclusive);
    if (refuse_when_held(output, folder)) {
        return false;
    }
    locks.output = std::move(output->held);
    if (ctx.role == pass_role::shard) {
        auto shard = platform::lock_file(journal_path(ctx, ctx.shard_number));
        if (refuse_when_held(shard, "shard " + std::to_string(ctx.shard_number) + "/" +
                                        std::to_string(ctx.shard_count) + " of the " + folder)) {
            return false;
        }
        locks.shard = std::move(shard->held);
    }
    return true;
}

void remove_runner_folders(const pass_context& ctx) {
    if (!ctx.temp_folder.empty()) {
        console::lines(clear_folder(ctx.temp_folder, clearing::folder_too));
    }
    for (int i = 0; i < ctx.slot_count; ++i) {
        console::lines(clear_folder(make_run_slot(ctx, i).run_folder, clearing::folder_too));
    }
}
