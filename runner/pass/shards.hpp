#pragma once

// A pass split into shards across hosts: which machines a shard tests, the line its journal
// ends with once they are all done, and the check that every shard of a pass is complete.

#include "common/expected.hpp"
#include "runner/plan/machine_records.hpp"
#include "runner/plan/pass_plan.hpp"

// Only every N-th machine from the K-th is this shard's, counted in driver-list order.
driver_list shard_of(driver_list drivers, const pass_plan& pass);

// Ends the shard's journal with the line that tells it is complete.
status mark_shard_complete(const pass_plan& pass);

// Prints for each of the pass's shards whether it is complete; the runner ends with
// "complete" when all are, "incomplete" otherwise.
runner_end check_shards(const pass_plan& pass);
