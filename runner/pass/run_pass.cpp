#include "run_pass.hpp"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "console.hpp"
#include "emulator.hpp"
#include "environment.hpp"
#include "files.hpp"
#include "journal.hpp"
#include "plan.hpp"
#include "platform.hpp"
#include "scheduler.hpp"
#include "selection.hpp"
#include "walk.hpp"

namespace {

// How one of the runner's own emulator calls ended.
enum class helper_end { whole, cut, not_started, interrupted };

// One of the runner's own emulator calls, bounded in time; `cut` when it was ended at its
// time limit.
helper_end run_helper(const emulator_command& command, int timeout_seconds,
                      process_supervisor& supervisor) {
    std::string error;
    const auto outcome = supervisor.run(command.call, timeout_seconds, error);
    if (!error.empty()) {
        console::print("%s\n", error.c_str());
    }
    if (outcome && outcome->timed_out_after > 0) {
        console::print("the emulator did not end within %d seconds - ended\n",
                       outcome->timed_out_after);
    }
    if (supervisor.interrupted()) {
        // The runner's own call ends with the runner, at once.
        supervisor.end_all();
        return helper_end::interrupted;
    }
    if (!outcome) {
        return helper_end::not_started;
    }
    return outcome->timed_out_after == 0 ? helper_end::whole : helper_end::cut;
}

// The emulator writes its listing, unless a ready one is named (or a resumed pass
// finds the one its first try wrote).
bool write_listing(pass_context& ctx, process_supervisor& supervisor) {
    runner_settings& s = ctx.settings;
    if (is_set(s.listxml_file)) {
        return true;
    }
    s.listxml_file = ctx.listing_path;
    if (s.resume != 0 && platform::path_exists(ctx.listing_path)) {
        return true;
    }
    console::line("writing -listxml output");
    emulator_command command = listing_command(ctx, *s.listxml_file);
    if (s.verbose != 0) {
        console::print("system call: %s\n", command.text.c_str());
    }
    // The listing gets its name once the emulator has ended, so a pass that is resumed
    // never takes a listing that was cut short for a whole one.
    const std::string partial = join_path(ctx.output_folder(), ".listxml.xml.partial");
    command.call.stdout_path = partial;
    const helper_end end = run_helper(command, k_listing_timeout_seconds, supervisor);
    // A listing that was cut short, by a signal or at the time limit, is never renamed into
    // place, where a resumed pass would take it for a whole one.
    if (end != helper_end::whole || platform::rename_path(partial, *s.listxml_file) != 0) {
        platform::remove_file(partial);
    }
    if (end == helper_end::interrupted) {
        return false;
    }
    ctx.emulator_not_started = end == helper_end::not_started;
    if (s.hack_strell != 0) {
        const std::string fixed = join_path(ctx.temp_folder, "listxml.xml");
        fix_strell_listing(*s.listxml_file, fixed);
        platform::remove_file(*s.listxml_file);
        std::string err;
        if (!copy_file(fixed, *s.listxml_file, &err)) {
            console::line(err);
        }
    }
    return true;
}

}  // namespace

namespace {

// The line a shard's journal ends with once all its machines are finished.
constexpr const char* k_shard_complete = "complete";

void mark_shard_complete(const pass_context& ctx) {
    if (auto failure =
            platform::append_line_durably(journal_path(ctx, ctx.shard_number), k_shard_complete)) {
        console::print("could not write the journal: %s\n", failure->c_str());
    }
}

runner_end check_shards(const pass_context& ctx) {
    int incomplete = 0;
    for (int k = 1; k <= ctx.shard_count; ++k) {
        const std::string path = journal_path(ctx, k);
        // The whole last line, so that no machine line can be taken for it.
        const std::string last_line = std::string(k_shard_complete) + "\n";
        const auto status = platform::stat_path(path);
        std::optional<std::string> text;
        if (status && status->is_regular && !platform::is_link(path)) {
            std::string err;
            text = read_file(path, &err);
            if (!text) {
                console::line(err);
            }
        }
        const bool complete =
            text && text->size() >= last_line.size() &&
            text->compare(text->size() - last_line.size(), std::string::npos, last_line) == 0 &&
            (text->size() == last_line.size() ||
             (*text)[text->size() - last_line.size() - 1] == '\n');
        console::print("shard %d/%d: %s\n", k, ctx.shard_count,
                       complete ? "complete" : "incomplete");
        incomplete += complete ? 0 : 1;
    }
    return incomplete == 0 ? runner_end{0, "complete"} : runner_end{1, "incomplete"};
}

// Only every N-th machine from the K-th is this shard's, counted in driver-list order.
driver_list shard_of(driver_list drivers, const pass_context& ctx) {
    driver_list mine;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (static_cast<int>(i % static_cast<std::size_t>(ctx.shard_count)) ==
            ctx.shard_number - 1) {
            mine.push_back(std::move(drivers[i]));
        }
    }
    return mine;
}

// The settings that do not shape a pass: how fast it goes and what it prints; and the
// output folder, which holds the journal and so is the same folder however it is named.
bool shapes_the_pass(std::string_view name) {
    return name != "jobs" && name != "resume" && name != "verbose" && name != "run_timeout" &&
           name != "output_folder";
}

// The lines that tell a journal's pass: the settings that shape it, as they were given, and
// the listing it tests.
std::vector<std::string> pass_identity(runner_settings settings, const std::string& listing) {
    std::vector<std::string> lines;
    for (const config_entry& entry : runner_settings_table(settings)) {
        if (!shapes_the_pass(entry.name)) {
            continue;
        }
        std::string line = std::string("setting ") + entry.name;
        if (int* const* number = std::get_if<int*>(&entry.target)) {
            line += " " + std::to_string(**number);
        } else if (const growable_string& text = *std::get<growable_string*>(entry.target)) {
            line += " " + journal_escape(*text);
        }
        lines.push_back(std::move(line));
    }
    std::uint32_t crc = 0;
    crc_file(listing, crc);
    const auto status = platform::stat_path(listing);
    char text[64];
    std::snprintf(text, sizeof text, "listing %08x %lld", static_cast<unsigned>(crc),
                  static_cast<long long>(status ? status->size : -1));
    lines.emplace_back(text);
    return lines;
}

// A fresh pass removes the journals of the pass before it first of all: killed at any
// moment after, it leaves none that a resume could take for its own.
void remove_earlier_journals(const pass_context& ctx) {
    if (ctx.role == pass_role::shard) {
        // The shard's runner holds its journal locked: it is emptied, not removed.
        platform::truncate_file(journal_path(ctx, ctx.shard_number), 0);
        return;
    }
    if (ctx.role != pass_role::prepare) {
        platform::remove_file(journal_path(ctx, ctx.shard_number));
        return;
    }
    if (const auto names = platform::read_directory(ctx.output_folder())) {
        for (const std::string& name : *names) {
            if (name.rfind("vtl_journal.shard", 0) == 0) {
                platform::remove_file(join_path(ctx.output_folder(), name));
            }
        }
    }
}

// A resumed pass goes on with the journal of the same pass only; any other pass starts
// its journal anew.
std::optional<runner_end> open_journal(const pass_context& ctx, pass_journal& journal,
                                       const std::vector<std::string>& identity) {
    if (ctx.settings.resume != 0) {
        if (auto failure = journal.load()) {
            console::print("could not resume the pass: %s\n", failure->c_str());
            return k_aborting;
        }
        if (journal.has_identity()) {
            const std::vector<std::string> differ =
                identity_differences(journal.identity(), identity);
            if (differ.empty()) {
                return std::nullopt;
            }
            std::string names;
            for (const std::string& name : differ) {
                names += (names.empty() ? "" : ", ") + name;
            }
            console::print("could not resume the pass of '%s': these differ from it: %s\n",
                           journal.path().c_str(), names.c_str());
            return k_aborting;
        }
        if (journal.finished_count() > 0) {
            console::print("the journal '%s' names no pass - every machine is tested again\n",
                           journal.path().c_str());
        }
    }
    // A pass without its journal could not be resumed: it does not start.
    if (auto failure = journal.start(identity)) {
        console::print("could not write the journal: %s\n", failure->c_str());
        return k_aborting;
    }
    return std::nullopt;
}

// The pass ends after the first machine that stops it, however it is split or resumed.
void end_at_first_stop(driver_list& drivers) {
    const auto stop = std::find_if(drivers.begin(), drivers.end(), stops_pass);
    if (stop != drivers.end()) {
        drivers.erase(stop + 1, drivers.end());
    }
}

}  // namespace

runner_end run_test_pass(pass_context& ctx, process_supervisor& supervisor) {
    runner_settings& s = ctx.settings;
    const runner_settings given = s;
    pass_totals totals;
    if (ctx.role == pass_role::check) {
        return check_shards(ctx);
    }
    if (s.resume == 0) {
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
                return k_aborting;
            }
            s.listxml_file = ctx.listing_path;
        }
    }
    if (s.clear_output_folder != 0 && s.resume == 0 && !shard) {
        console::line("clearing existing output folder");
        // A large folder takes a while: a signal ends the clearing, and the runner, at once.
        console::lines(
            clear_folder(ctx.output_folder(), false, true, platform::termination_pending));
        if (supervisor.interrupted()) {
            return interrupted_end(totals, 0);
        }
    }
    console::line("clearing existing temp folder");
    console::lines(clear_folder(ctx.temp_folder, false));
    console::line("");

    if (!write_listing(ctx, supervisor)) {
        return interrupted_end(totals, 0);
    }
    driver_list drivers = read_listing(ctx, *s.listxml_file);
    if (supervisor.interrupted()) {
        return interrupted_end(totals, 0);
    }
    console::line("");
    end_at_first_stop(drivers);
    if (shard) {
        drivers = shard_of(std::move(drivers), ctx);
    }
    pass_journal journal(journal_path(ctx, ctx.shard_number));
    if (ctx.role != pass_role::prepare && !drivers.empty()) {
        if (const auto end = open_journal(ctx, journal, pass_identity(given, *s.listxml_file))) {
            return *end;
        }
    }

    if (s.test_createconfig != 0) {
        const std::optional<std::string> name = ini_name(ctx.listing.app_type);
        if (!name) {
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
            mark_shard_complete(ctx);
        }
        return k_finished;
    }
    console::line("clearing existing dummy directory");
    for (int i = 0; i < ctx.slot_count; ++i) {
        console::lines(clear_folder(make_run_slot(ctx, i).run_folder, true));
    }
    if (const auto end = prepare_run_environment(ctx)) {
        return *end;
    }
    if (const auto end = run_machines(ctx, drivers, supervisor, journal, totals)) {
        return *end;
    }
    console::line("");
    if (shard && totals.unsaved_documents == 0) {
        mark_shard_complete(ctx);
    }
    if (totals.unsaved_documents > 0) {
        // The pass went through, but its results are not all there: that is no success.
        console::print("%d result documents could not be saved\n", totals.unsaved_documents);
        return runner_end{1, "finished"};
    }
    return k_finished;
}
