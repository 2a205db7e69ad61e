#include "run_pass.hpp"

#include <algorithm>

#include "console.hpp"
#include "emulator.hpp"
#include "environment.hpp"
#include "figures_file.hpp"
#include "files.hpp"
#include "journal.hpp"
#include "journal_identity.hpp"
#include "plan.hpp"
#include "platform.hpp"
#include "scheduler.hpp"
#include "selection.hpp"
#include "shards.hpp"
#include "walk.hpp"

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

// The emulator writes its listing, unless a ready one is named (or a resumed pass finds the
// one its first try wrote). How the call ended, `whole` when none was made.
helper_end write_listing(pass_context& ctx, process_supervisor& supervisor) {
    runner_settings& s = ctx.settings;
    if (is_set(s.listxml_file)) {
        return helper_end::whole;
    }
    s.listxml_file = ctx.listing_path;
    if (s.resume && platform::path_exists(ctx.listing_path)) {
        return helper_end::whole;
    }
    console::line("writing -listxml output");
    emulator_command command = listing_command(ctx, *s.listxml_file);
    if (s.verbose) {
        console::print("system call: %s\n", command.text.c_str());
    }
    // The listing gets its name once the emulator has ended, so a pass that is resumed
    // never takes a listing that was cut short for a whole one.
    const std::string partial = platform::partial_path(*s.listxml_file);
    command.call.stdout_path = partial;
    const helper_end end = run_helper(command, k_listing_timeout_seconds, supervisor);
    // A listing that was cut short, by a signal or at the time limit, is never renamed into
    // place, where a resumed pass would take it for a whole one.
    if (end != helper_end::whole || !platform::rename_path(partial, *s.listxml_file)) {
        // Whatever was written goes; none at all is just as well.
        (void)platform::remove_file(partial);
    }
    if (end == helper_end::interrupted) {
        return end;
    }
    if (s.hack_strell) {
        const std::string fixed = join_path(ctx.temp_folder, "listxml.xml");
        if (status made = fix_strell_listing(*s.listxml_file, fixed); !made) {
            console::line(made.error());
        }
        // The fixed copy takes the listing's place.
        (void)platform::remove_file(*s.listxml_file);
        if (status copied = copy_file(fixed, *s.listxml_file); !copied) {
            console::line(copied.error());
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
void complete_shard(const pass_context& ctx) {
    if (status marked = mark_shard_complete(ctx); !marked) {
        console::print("could not write the journal: %s\n", marked.error().c_str());
    }
}

// The pass once its listing is there: the driver list read and cut, the journal opened, the
// default INI written, the run environment made, the machines tested.
runner_end test_machines(pass_context& ctx, const runner_settings& given,
                         process_supervisor& supervisor, pass_totals& totals) {
    runner_settings& s = ctx.settings;
    const bool shard = ctx.role == pass_role::shard;
    console::line("");
    console::line("parsing -listxml output");
    notes said;
    listing_result listing = read_listing(ctx, *s.listxml_file, said);
    console::lines(said);
    if (supervisor.interrupted()) {
        return interrupted_end(totals, 0);
    }
    ctx.listing = std::move(listing.facts);
    driver_list drivers = std::move(listing.drivers);
    console::line("");
    end_at_first_stop(drivers);
    if (shard) {
        drivers = shard_of(std::move(drivers), ctx);
    }
    pass_journal journal(journal_path(ctx, ctx.shard_number));
    figures_file figures(figures_path(ctx, ctx.shard_number));
    if (ctx.role != pass_role::prepare && !drivers.empty()) {
        said.clear();
        const status opened =
            open_journal(ctx, journal, figures, pass_identity(given, *s.listxml_file), said);
        console::lines(said);
        if (!opened) {
            console::line(opened.error());
            return k_aborting;
        }
    }

    if (s.test_createconfig) {
        const expected<std::string> name = ini_name(ctx.listing.app_type);
        if (!name) {
            console::line(name.error());
            return k_aborting;
        }
        console::print("writing '%s'\n", name->c_str());
        if (run_helper(default_ini_command(ctx, join_path(ctx.output_folder(), *name)),
                       k_helper_timeout_seconds, supervisor) == helper_end::interrupted) {
            return interrupted_end(totals, drivers.size());
        }
    }
    if (ctx.role == pass_role::prepare) {
        return runner_end{0, "prepared"};
    }
    if (drivers.empty()) {
        if (shard) {
            complete_shard(ctx);
        }
        return k_finished;
    }
    console::line("clearing existing dummy directory");
    for (int i = 0; i < ctx.slot_count; ++i) {
        console::lines(clear_folder(make_run_slot(ctx, i).run_folder, clearing::folder_too));
    }
    said.clear();
    const status prepared = prepare_run_environment(ctx, said);
    console::lines(said);
    if (!prepared) {
        console::line(prepared.error());
        return k_aborted;
    }
    const auto end = run_machines(ctx, drivers, supervisor, journal, figures, totals);
    if (status synced = figures.sync(); !synced) {
        console::line("could not write the figures: " + synced.error());
    }
    if (end) {
        return *end;
    }
    console::line("");
    if (shard && totals.unsaved_documents == 0) {
        complete_shard(ctx);
    }
    if (totals.unsaved_documents > 0) {
        // The pass went through, but its results are not all there: that is no success.
        console::print("%d result documents could not be saved\n", totals.unsaved_documents);
        return runner_end{1, "finished"};
    }
    return k_finished;
}

}  // namespace

pass_outcome run_test_pass(pass_context& ctx, process_supervisor& supervisor) {
    runner_settings& s = ctx.settings;
    const runner_settings given = s;
    pass_totals totals;
    pass_outcome outcome;
    auto ended = [&](runner_end end) {
        outcome.end = end;
        outcome.saved_documents = std::move(totals.saved_documents);
        return std::move(outcome);
    };
    if (ctx.role == pass_role::check) {
        return ended(check_shards(ctx));
    }
    // Read before anything of the earlier pass goes.
    if (ctx.role != pass_role::prepare) {
        ctx.earlier_wall_ms =
            machine_wall_times(is_set(s.figures_folder) ? *s.figures_folder : ctx.output_folder());
    }
    if (!s.resume) {
        remove_earlier_journals(ctx);
    }
    // A shard shares the output folder with the others: it clears nothing there and
    // writes none of the pass's own files, which the preparation wrote once.
    const bool shard = ctx.role == pass_role::shard;
    if (shard) {
        s.print_xpath_results = 0;
        s.test_createconfig = 0;
        if (!is_set(s.listxml_file)) {
            if (!platform::path_exists(ctx.listing_path)) {
                console::print(
                    "no listing '%s' - prepare the pass first with 'vantrel --prepare'\n",
                    ctx.listing_path.c_str());
                return ended(k_aborting);
            }
            s.listxml_file = ctx.listing_path;
        }
    }
    if (s.clear_output_folder && !s.resume && !shard) {
        console::line("clearing existing output folder");
        // A large folder takes a while: a signal ends the clearing, and the runner, at once.
        console::lines(clear_folder(ctx.output_folder(), clearing::content,
                                    platform::through_link::yes, platform::termination_pending));
        if (supervisor.interrupted()) {
            return ended(interrupted_end(totals, 0));
        }
    }
    console::line("clearing existing temp folder");
    console::lines(clear_folder(ctx.temp_folder, clearing::content));
    console::line("");

    const helper_end listed = write_listing(ctx, supervisor);
    if (listed == helper_end::interrupted) {
        return ended(interrupted_end(totals, 0));
    }
    outcome.emulator_not_started = listed == helper_end::not_started;
    return ended(test_machines(ctx, given, supervisor, totals));
}
