#pragma once

#include "listing.hpp"
#include "run_info.hpp"

// One variant of a machine: its own run, then one run per software item of the machine's
// software listing and one per entry of the device file. 0 when the loop is to stop.
int run_variant(run_info& run, const driver_info& driver);

// Every machine in every variant, in the fixed order of variants.
void run_variant_loop(const driver_list& drivers);
