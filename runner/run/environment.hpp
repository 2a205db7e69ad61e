#pragma once

// What every emulator run of a pass shares: the emulator INI, the debug script and
// OSDPROCESSORS, made once the listing has told the build's flavour.

#include <optional>
#include <string>

#include "common/expected.hpp"
#include "common/notes.hpp"
#include "runner/plan/pass_plan.hpp"

// The run environment, made by prepare_run_environment and then only read: where the
// runs find their INI and their debug script, and what the listing says that the runs'
// files must match.
struct run_environment {
    std::string ini_folder;
    std::string ini_name;                     // "vemu.ini" or "nolt.ini"
    std::optional<std::string> debug_script;  // with `use_debug`
    listing_facts listing;
};

// "vemu.ini" or "nolt.ini" by application type; a failure for an unknown type.
expected<std::string> ini_name(flavour app_type);

// Writes the debug script and the INI and sets OSDPROCESSORS, with what the pass logs on the
// way in `said`: the environment the runs share, or a failure, with the system's reason,
// when any of it could not be done.
expected<run_environment> prepare_run_environment(const pass_plan& pass,
                                                  const listing_facts& listing, notes& said);

// Makes again whatever of the temporary folder, the INI and the debug script a run has
// removed, before the next run needs them.
status restore_run_environment(const pass_plan& pass, const run_environment& environment);
