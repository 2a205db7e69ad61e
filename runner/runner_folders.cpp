#include "runner/runner_folders.hpp"

#include <optional>
#include <string>

#include "common/strings.hpp"
#include "common/walk.hpp"
#include "runner/pass/journal.hpp"

namespace {

// Who a runner's instance name says ran it: its process id, and whether on this host. A
// whole pass's runner is named by its process id; a shard's by its host and process id.
struct instance_owner {
    long pid = 0;
    bool here = true;
};
std::optional<instance_owner> owner_of(const std::string& instance) {
    const std::size_t dot = instance.rfind('.');
    const std::string digits = dot == std::string::npos ? instance : instance.substr(dot + 1);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos ||
        (dot != std::string::npos && dot == 0)) {
        return std::nullopt;
    }
    return instance_owner{std::stol(digits), dot == std::string::npos ||
                                                 instance.substr(0, dot) == platform::host_name()};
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
// good, or whose host went down, cannot remove its temporary and run folders itself. Each
// runner holds its temporary folder locked while it runs, so a folder that can be locked is
// no one's: of this host's runners, only once its process is gone too; of another host's,
// by its lock alone, which every host of a shared file system sees (a file system whose
// locks other hosts do not see must not be shared by a pass's hosts).
void remove_abandoned_folders(const pass_plan& pass, notes& said) {
    const std::string& start = pass.place.start_directory;
    const auto names = platform::read_directory(start);
    if (!names) {
        // Left for a later runner: the pass does not need the start folder listed.
        return;
    }
    const std::string temp_prefix = k_temp_folder_prefix;
    for (const std::string& name : *names) {
        if (name.rfind(temp_prefix, 0) != 0 || name == temp_prefix + pass.instance()) {
            continue;
        }
        const std::string instance = name.substr(temp_prefix.size());
        const std::optional<instance_owner> owner = owner_of(instance);
        const std::string folder = join_path(start, name);
        if (!owner || (owner->here && platform::process_exists(owner->pid)) ||
            platform::is_link(folder)) {
            continue;
        }
        const auto lock = platform::lock_folder(folder, platform::lock_kind::exclusive);
        if (!lock || !lock->taken()) {
            continue;
        }
        for (const std::string& run : *names) {
            if (is_run_folder_of(run, instance)) {
                add_notes(said, clear_folder(join_path(start, run), clearing::folder_too));
            }
        }
        add_notes(said, clear_folder(folder, clearing::folder_too));
    }
}

// The lock when it was taken; why not when another runner holds it or it could not be tried.
expected<platform::fd> taken(expected<platform::held_lock> lock, const std::string& what) {
    if (!lock) {
        return lock.failed();
    }
    if (lock->taken()) {
        return std::move(lock->held);
    }
    if (lock->holder > 0) {
        return fail(
            what + " is in use by the runner with process id " + std::to_string(lock->holder),
            failure_kind::in_use);
    }
    return fail(what + " is in use by another runner", failure_kind::in_use);
}

}  // namespace

expected<runner_locks> take_locks(const pass_plan& pass, notes& said) {
    runner_locks locks;
    // Without it, others may take this runner's folders for a gone runner's: the pass goes
    // on all the same, as a runner of an older build would.
    if (auto own = platform::lock_folder(pass.temp_folder, platform::lock_kind::exclusive)) {
        locks.own = std::move(own->held);
    }
    remove_abandoned_folders(pass, said);
    if (pass.role == pass_role::check) {
        return locks;
    }
    const std::string folder = "output folder '" + pass.output_folder() + "'";
    expected<platform::fd> output =
        taken(platform::lock_folder(pass.output_folder(), pass.role == pass_role::shard
                                                              ? platform::lock_kind::shared
                                                              : platform::lock_kind::exclusive),
              folder);
    if (!output) {
        return output.failed();
    }
    locks.output = std::move(*output);
    if (pass.role == pass_role::shard) {
        expected<platform::fd> shard =
            taken(platform::lock_file(journal_path(pass, pass.shard_number)),
                  "shard " + std::to_string(pass.shard_number) + "/" +
                      std::to_string(pass.shard_count) + " of the " + folder);
        if (!shard) {
            return shard.failed();
        }
        locks.shard = std::move(*shard);
    }
    return locks;
}

notes remove_runner_folders(const runner_place& place, int slot_count) {
    notes said = clear_folder(temp_folder_of(place), clearing::folder_too);
    for (int i = 0; i < slot_count; ++i) {
        add_notes(said, clear_folder(run_folder_of(place, i), clearing::folder_too));
    }
    return said;
}
