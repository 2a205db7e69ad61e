#pragma once

// The variant loop over the whole driver list: `jobs` machines at a time, each in a run slot
// of its own, handed out in driver-list order. Each machine's lines are printed as one
// block once it has finished and every machine before it has been printed, so the log
// reads as that of one machine at a time.

#include <optional>

#include "journal.hpp"
#include "listing.hpp"
#include "pass_context.hpp"
#include "supervisor.hpp"

struct pass_totals {
    std::size_t machines_finished = 0;
    int unsaved_documents = 0;
};

// Tests the machines; how the runner ends when a signal cut the pass short, none otherwise.
std::optional<runner_end> run_machines(const pass_context& ctx, const driver_list& drivers,
                                       process_supervisor& supervisor, pass_journal& journal,
                                       pass_totals& totals);

// How the runner ends after the signal: the pass's last line is printed first.
runner_end interrupted_end(const pass_totals& totals, std::size_t machines);
