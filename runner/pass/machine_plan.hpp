#pragma once

// A machine's work planned as values before any of it runs: its test runs in the fixed
// order of variants, each with its name, options and switch settings, and between them the
// lines the loop prints. What a run gives back cannot change the plan, so the plan is made
// whole and then carried out.

#include <optional>
#include <string>
#include <vector>

#include "runner/plan/machine_records.hpp"
#include "runner/plan/pass_plan.hpp"
#include "runner/run/run_info.hpp"

// One test run of the plan, owning the option list of a sub-run.
struct planned_run {
    run_info run;
    std::optional<std::vector<device_option>> options;
    // A run of the pass made again: its document's name in the reruns' folder
    // ("<run>.<k>.xml"); none for the pass's own run.
    std::optional<std::string> rerun_document;

    // The run as the test run takes it, its devices pointing into this record.
    run_info view() const {
        run_info r = run;
        r.devices = options ? &*options : nullptr;
        return r;
    }
};

// One step: a line to print when it is reached, or a test run.
struct planned_step {
    std::string message;
    std::optional<planned_run> test;
};

struct machine_plan {
    std::vector<planned_step> steps;
};

// 1 when a test run of the machine is made, 0 when it is refused for a missing machine name
// or source file: the value the loop passes on.
int planned_result(const run_info& run);

// The variant loop's stop rule: the pass ends after a machine whose runs are refused for a
// missing machine name or source file. Every variant of a machine gives the loop the same
// value, so the rule needs no plan: the pass is cut after the first such machine before it
// is split into shards, resumed or run.
bool stops_pass(const driver_info& driver);

// The path of the machine's software listing in the output folder.
std::string software_listing_path(const pass_plan& pass, const std::string& machine);

// True when the machine's software listing is asked from the emulator before its runs.
bool wants_software_listing(const pass_plan& pass, const driver_info& driver);

// Every run of the machine in the fixed order of variants: its own run, then per variant one
// run per software item of its software listing and one per entry of the device file.
machine_plan plan_machine(const pass_plan& pass, const driver_info& driver);
