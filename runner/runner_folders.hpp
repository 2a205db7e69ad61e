#pragma once

// The runner's own folders in the start folder and the locks it holds while it runs: its
// temporary folder, so that other runners see that it is in use; the output folder, alone
// (shared by the shards of a pass); and a shard's journal, which no other runner of the
// same shard may write.

#include "common/expected.hpp"
#include "common/notes.hpp"
#include "common/platform.hpp"
#include "runner/plan/pass_plan.hpp"

struct runner_locks {
    platform::fd own;
    platform::fd output;
    platform::fd shard;
};

// Takes the locks, after removing what runners that are gone left in the start folder
// (what that removal could not read is added to `said`); a failure when a lock the pass
// needs is held by another runner or cannot be taken.
expected<runner_locks> take_locks(const pass_plan& pass, notes& said);

// Removes the temporary folder and every run folder of `slot_count` slots: whatever way the
// pass ends, after the settings were read, nothing of the runner's own is left in the start
// folder. What could not be read is said.
[[nodiscard]] notes remove_runner_folders(const runner_place& place, int slot_count);
