#pragma once

// The runner's own folders in the start folder and the locks it holds while it runs: its
// temporary folder, so that other runners see that it is in use; the output folder, alone
// (shared by the shards of a pass); and a shard's journal, which no other runner of the
// same shard may write.

#include "pass_context.hpp"
#include "platform.hpp"

struct runner_locks {
    platform::fd own;
    platform::fd output;
    platform::fd shard;
};

// Takes the locks, after removing what runners that are gone left in the start folder;
// false, after the message, when a lock the pass needs is held by another runner or cannot
// be taken.
bool take_locks(const pass_context& ctx, runner_locks& locks);

// Removes the temporary folder and every run folder: whatever way the pass ends, after the
// settings were read, nothing of the runner's own is left in the start folder.
void remove_runner_folders(const pass_context& ctx);
