#include "runner/pass/run_pass.hpp"

#include <algorithm>

#include "common/console.hpp"
#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/walk.hpp"
#include "runner/listing/selection.hpp"
#include "runner/pass/figures_file.hpp"
#include "runner/pass/journal.hpp"
#include "runner/pass/journal_identity.hpp"
#include "runner/pass/machine_plan.hpp"
#include "runner/pass/reruns.hpp"
#include "runner/pass/scheduler.hpp"
#include "runner/pass/shards.hpp"
#include "runner/run/emulator.hpp"
#include "runner/run/environment.hpp"

namespace {

// How one of the runner's own emulator calls ended.
enum class helper_end { whole, cut, not_started, interrupted };

// One of the runner's own emulator calls, bounded in time; `cut` when it was ended at its
// time limit.
helper_end run_helper(const emulator_command& command, int timeout_seconds,
                      process_supervisor& supervisor) {
    const auto outcome = supervisor.run(command.call, timeout_seconds);
    if (!outcome) {
        console::line(outcome.error());
    } else if (*outcome && (*outcome)->timed_out_after > 0) {
        console::print("the emulator did not end within %d seconds - ended\n",
                       (*outcome)->timed_out_after);
    }
    if (supervisor.interrupted()) {
        // The runner's own call ends with the runner, at once.
        supervisor.end_all();
        return helper_end::interrupted;
    }
    if (!outcome) {
        return helper_end::not_started;
    }
    return (*outcome)->timed_out_after == 0 ? helper_end::whole : helper_end::cut;
}

// A listing the settings name is kept in the output folder under the name the emulator's
// would have, so that what reads the folder later (a recording naming suspects) finds it.
// Only a plain file is kept: reading a pipe for it would leave nothing for the pass, and
// a listing that is not there is told when it is read.
void keep_listing(const pass_plan& pass) {
    const std::optional<platform::file_status> listing = platform::stat_path(pass.listing_file);
    if (!listing || !listing->is_regular) {
        return;
    }
    const auto named = platform::resolved_path(pass.listing_file);
    if (named && named == platform::resolved_path(pass.listing_path)) {
        return;
    }
    if (status kept = keep_copy(pass.listing_file, pass.listing_path); !kept) {
        console::line("could not keep the listing in the output folder: " + kept.error());
    }
}

// The emulator writes its listing, unless a ready one is named (or a resumed pass finds the
// one its first try wrote, or a shard the one its preparation wrote). How the call ended,
// `whole` when none was made.
helper_end write_listing(const pass_plan& pass, process_supervisor& supervisor) {
    const runner_settings& s = pass.settings;
    if (is_set(s.listxml_file) && pass.role != pass_role::shard) {
        keep_listing(pass);
        return helper_end::whole;
    }
    if (pass.role == pass_role::shard || (s.resume && platform::path_exists(pass.listing_file))) {
        return helper_end::whole;
    }
    console::line("writing -listxml output");
    emulator_command command = listing_command(pass, pass.listing_file);
    if (s.verbose) {
        console::print("system call: %s\n", command.text.c_str());
    }
    // The listing gets its name once the emulator has ended, so a pass that is resumed
    // never takes a listing that was cut short for a whole one.
    const std::string partial = platform::partial_path(pass.listing_file);
    command.call.stdout_path = partial;
    const helper_end end = run_helper(command, k_listing_timeout_seconds, supervisor);
    // A listing that was cut short, by a signal or at the time limit, is never renamed into
    // place, where a resumed pass would take it for a whole one.
    const status named = end == helper_end::whole
                             ? platform::rename_path(partial, pass.listing_file)
                             : status(fail("the listing was cut short"));
    if (!named) {
        if (end == helper_end::whole) {
            console::line(named.error());
        }
        // Whatever was written goes; none at all is just as well.
        (void)platform::remove_file(partial);
    }
    if (end == helper_end::interrupted) {
        return end;
    }
    if (s.hack_strell) {
        // A listing that cannot be fixed is read as the emulator wrote it.
        if (status fixed = fix_strell_listing(pass.listing_file); !fixed) {
            console::line(fixed.error() + " - the listing is read as it is");
        }
    }
    return end;
}

// The pass ends after the first machine that stops it, however it is split or resumed.
void end_at_first_stop(driver_list& drivers) {
    const auto stop = std::find_if(drivers.begin(), drivers.end(), stops_pass);
    if (stop != drivers.end()) {
        drivers.erase(stop + 1, drivers.end());
    }
}

// Ends a shard's pass with its journal's last line; a failure to write it is told.
void complete_shard(const pass_plan& pass) {
    if (status marked = mark_shard_complete(pass); !marked) {
        console::print("could not write the journal: %s\n", marked.error().c_str());
    }
}

// The pass once its listing is there: the driver list read and cut, the journal opened, the
// default INI written, the run environment made, the machines tested.
runner_end test_machines(const pass_plan& pass, process_supervisor& supervisor,
                         pass_totals& totals) {
    const bool shard = pass.role == pass_role::shard;
    console::line("");
    console::line("parsing -listxml output");
    notes said;
    listing_result listing = read_listing(pass, pass.listing_file, said);
    console::lines(said);
    if (supervisor.interrupted()) {
        return interrupted_end(totals, 0);
    }
    const listing_facts facts = std::move(listing.facts);
    driver_list drivers = std::move(listing.drivers);
    console::line("");
    end_at_first_stop(drivers);
    if (shard) {
        drivers = shard_of(std::move(drivers), pass);
    }
    pass_journal journal(journal_path(pass, pass.shard_number));
    figures_file figures(figures_path(pass, pass.shard_number));
    // A shard's journal tells that it is complete, even when the shard has no machine.
    if (pass.role != pass_role::prepare && (!drivers.empty() || shard)) {
        said.clear();
        const status opened = open_journal(pass, journal, figures,
                                           pass_identity(pass.settings, pass.listing_file), said);
        console::lines(said);
        if (!opened) {
            return aborting(opened.error());
        }
    }

    if (pass.writes_default_ini) {
        const expected<std::string> name = ini_name(facts.app_type);
        if (!name) {
            return aborting(name.error());
        }
        console::print("writing '%s'\n", name->c_str());
        if (run_helper(default_ini_command(pass, join_path(pass.output_folder(), *name)),
                       k_helper_timeout_seconds, supervisor) == helper_end::interrupted) {
            return interrupted_end(totals, drivers.size());
        }
    }
    if (pass.role == pass_role::prepare) {
        return runner_end{0, "prepared", {}};
    }
    if (drivers.empty()) {
        if (shard) {
            complete_shard(pass);
        }
        return k_finished;
    }
    console::line("clearing existing dummy directory");
    for (int i = 0; i < pass.slot_count; ++i) {
        console::lines(clear_folder(make_run_slot(pass, i).run_folder, clearing::folder_too));
    }
    said.clear();
    const expected<run_environment> environment = prepare_run_environment(pass, facts, said);
    console::lines(said);
    if (!environment) {
        return aborted(environment.error());
    }
    std::optional<runner_end> end =
        run_machines(pass, *environment, drivers, supervisor, journal, figures, totals);
    // The runs that changed against the pass before, again, before the shard is complete.
    if (!end) {
        end = rerun_changed_runs(pass, *environment, drivers, supervisor, journal, totals);
    }
    if (status synced = figures.sync(); !synced) {
        console::line("could not write the figures: " + synced.error());
    }
    if (status synced = journal.sync(); !synced) {
        console::line("could not write the journal: " + synced.error());
    }
    if (end) {
        return std::move(*end);
    }
    console::line("");
    if (shard && totals.unsaved_documents == 0) {
        complete_shard(pass);
    }
    if (totals.unsaved_documents > 0) {
        // The pass went through, but its results are not all there: that is no success.
        return runner_end{
            1, "finished",
            std::to_string(totals.unsaved_documents) + " result documents could not be saved"};
    }
    return k_finished;
}

}  // namespace

pass_outcome run_test_pass(const pass_plan& pass, process_supervisor& supervisor) {
    const runner_settings& s = pass.settings;
    pass_totals totals;
    pass_outcome outcome;
    outcome.output_folder = pass.output_folder();
    auto ended = [&](runner_end end) {
        outcome.end = std::move(end);
        outcome.saved_documents = std::move(totals.saved_documents);
        return std::move(outcome);
    };
    if (pass.role == pass_role::check) {
        return ended(check_shards(pass));
    }
    // The pass before as its shards will need it, taken before it goes.
    std::optional<figures_by_document> for_shards;
    if (pass.role == pass_role::prepare && !s.resume) {
        expected<figures_by_document> earlier = figures_for_shards(pass);
        if (earlier) {
            for_shards = std::move(*earlier);
        } else {
            console::line("could not keep the figures of the pass before: " + earlier.error());
        }
    }
    if (!s.resume) {
        remove_earlier_journals(pass);
    }
    // A shard shares the output folder with the others: it clears nothing there, and reads
    // the listing its preparation wrote.
    const bool shard = pass.role == pass_role::shard;
    if (shard && !is_set(s.listxml_file) && !platform::path_exists(pass.listing_path)) {
        return ended(aborting("no listing '" + pass.listing_path +
                              "' - prepare the pass first with 'vantrel --prepare'"));
    }
    if (s.clear_output_folder && !s.resume && !shard) {
        console::line("clearing existing output folder");
        // A large folder takes a while: a signal ends the clearing, and the runner, at once.
        console::lines(clear_folder(pass.output_folder(), clearing::content,
                                    platform::through_link::yes, platform::termination_pending));
        if (supervisor.interrupted()) {
            return ended(interrupted_end(totals, 0));
        }
    }
    if (for_shards) {
        if (status kept = keep_for_shards(pass, *for_shards); !kept) {
            console::line("could not keep the figures of the pass before: " + kept.error());
        }
    }
    console::line("clearing existing temp folder");
    console::lines(clear_folder(pass.temp_folder, clearing::content));
    console::line("");

    const helper_end listed = write_listing(pass, supervisor);
    if (listed == helper_end::interrupted) {
        return ended(interrupted_end(totals, 0));
    }
    outcome.emulator_not_started = listed == helper_end::not_started;
    return ended(test_machines(pass, supervisor, totals));
}
