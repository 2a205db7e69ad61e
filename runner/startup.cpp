#include "runner/startup.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "common/console.hpp"
#include "common/pass_record.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "runner/against.hpp"
#include "runner/arguments.hpp"
#include "runner/pass/figures_file.hpp"
#include "runner/pass/run_pass.hpp"
#include "runner/plan/pass_plan.hpp"
#include "runner/plan/settings.hpp"
#include "runner/run/supervisor.hpp"
#include "runner/runner_folders.hpp"
#include "runner/settings_check.hpp"

namespace {

constexpr std::string_view k_own_options[] = {"--shard",        "--prepare", "--jobs", "--resume",
                                              "--check-shards", "--against", "--pass", "--machine",
                                              "--executable",   "--output",  "--set"};

// Reads the section "global" and the section asked for; what the reading says on the way is
// added to `said`.
// The settings of a recorded pass, as its journal recorded them, the start folder's device
// file of the one machine asked for beside them.
expected<runner_settings> recorded_settings(const runner_arguments& arguments, notes& said) {
    said.push_back("taking the settings of the pass in '" + *arguments.pass + "'");
    expected<pass_record> record = read_pass_record(*arguments.pass);
    if (!record) {
        return record.failed();
    }
    runner_settings settings;
    set_values(settings, record->settings);
    if (arguments.machine && !is_set(settings.device_file) && record->start_folder) {
        const std::string own =
            join_path(*record->start_folder, "vtl_" + *arguments.machine + ".xml");
        if (const auto found = platform::stat_path(own); found && found->is_regular) {
            settings.device_file = own;
        }
    }
    said.emplace_back();
    return settings;
}

expected<runner_settings> read_settings(const runner_arguments& arguments, notes& said) {
    if (arguments.pass) {
        return recorded_settings(arguments, said);
    }
    said.emplace_back("initializing configuration");
    std::vector<std::string> sections{"global"};
    if (arguments.section) {
        sections.push_back(*arguments.section);
    }
    expected<settings_read<runner_settings>> read = read_settings_file(
        runner_settings_schema(), "vantrel.xml", "vantrel", sections, say_sections::yes, said);
    if (!read) {
        return read.failed();
    }
    if (status given =
            read_given_settings(runner_settings_schema(), "vantrel", arguments.sets, *read, said);
        !given) {
        return given.failed();
    }
    said.emplace_back();
    return std::move(read->values);
}

// The runner from its settings to the end of its pass. Every step gives its lines back,
// printed here in order, and its failure, which ends the runner; `slots` is set to the run
// slots the pass had, whose folders go when the runner ends.
runner_end run_runner(const runner_arguments& arguments, runner_place& place, int& slots) {
    notes said;
    const auto told = [&said] { console::lines(std::exchange(said, {})); };
    expected<runner_settings> read = read_settings(arguments, said);
    told();
    if (!read) {
        // Under --against no refusal may read as a comparison's answer: git bisect run
        // takes 1 for "bad".
        runner_end end = aborting(read.error());
        if (arguments.against) {
            end.status = k_exit_cannot_judge;
        }
        return end;
    }
    // What the pass is compared with, when it is the bisect step: judged by the settings.
    const judging rules = read->judging_rules();
    const auto compared = [&](const pass_outcome& pass) {
        if (!arguments.against) {
            return pass.end;
        }
        runner_end end = compare_against(pass, *arguments.against, rules, said);
        told();
        return end;
    };
    const auto refused = [&](std::string reason, bool emulator_not_started = false) {
        pass_outcome outcome;
        outcome.end = aborting(std::move(reason));
        outcome.emulator_not_started = emulator_not_started;
        return compared(outcome);
    };
    expected<runner_settings> given = with_arguments(std::move(*read), arguments);
    if (!given) {
        return refused(given.error());
    }
    const expected<runner_role> role = settle_role(*given, arguments);
    if (!role) {
        return refused(role.error());
    }
    place = placed(place, role->role);
    if (arguments.against) {
        if (const status reference =
                check_reference(*arguments.against, text_of(given->output_folder));
            !reference) {
            return runner_end{k_exit_cannot_judge, "aborting", reference.error()};
        }
    }
    const expected<std::string> executable = locate_executable(*given, place.start_directory);
    if (!executable) {
        return refused(executable.error(), is_set(given->executable));
    }
    given->executable = *executable;
    expected<pass_plan> planned = plan_pass(std::move(*given), *role, place, said);
    told();
    if (!planned) {
        return refused(planned.error());
    }
    slots = planned->slot_count;
    const expected<runner_locks> locks = take_locks(*planned, said);
    told();
    if (!locks) {
        runner_end end = refused(locks.error());
        // A script may wait for the other runner and try again.
        if (locks.kind() == failure_kind::in_use && !arguments.against) {
            end.status = k_exit_in_use;
        }
        return end;
    }
    // Read before anything of the earlier pass goes.
    if (planned->role != pass_role::prepare && planned->role != pass_role::check) {
        const std::string& folder = is_set(planned->settings.figures_folder)
                                        ? *planned->settings.figures_folder
                                        : planned->output_folder();
        auto times = machine_wall_times(folder);
        if (times) {
            planned->earlier_wall_ms = std::move(*times);
        } else {
            // Without them the pass goes on as one without an earlier pass.
            console::line("could not read the figures of '" + folder + "': " + times.error() +
                          " - the machines are handed out in listing order");
        }
    }
    const pass_plan& pass = *planned;
    process_supervisor supervisor;
    return compared(run_test_pass(pass, supervisor));
}

}  // namespace

const program_description k_runner_program{
    "vantrel", k_runner_options_usage,
    "Runs a test pass of the emulator that vantrel.xml in the current folder names:\n"
    "the settings of the section \"global\", then those of the section given.\n"
    "  --prepare         prepares a pass that shards run: clears the output folder,\n"
    "                    writes the listing and the emulator's INI, and ends\n"
    "  --shard K/N       tests every N-th machine from the K-th of a prepared pass\n"
    "  --check-shards N  tells whether the N shards of the pass are all complete\n"
    "  --against FOLDER  compares each document of the pass with its namesake in\n"
    "                    FOLDER; exit 0 when all are the same, 1 when any differs,\n"
    "                    125 when the emulator could not be started (for git bisect run)\n"
    "  --jobs N          the setting 'jobs'; --resume the setting 'resume' set to 1\n"
    "  --pass FOLDER     runs the pass of FOLDER again with the settings its journal\n"
    "                    recorded, wherever the runner is started, into the output\n"
    "                    folder --output names (cleared first)\n"
    "  --machine NAME    tests that machine alone; --executable PATH that emulator\n"
    "  --set NAME=VALUE  the setting NAME as VALUE, over what vantrel.xml says\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "The settings of vantrel.xml (see vantrel(1)): name, type, default: what it does.\n",
    k_own_options, [] { return help_lines(runner_settings_schema()); }};

int runner_main(int argc, char** argv) {
    const expected<runner_arguments> arguments =
        parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments) {
        console::line(arguments.error());
        // A command line of the bisect step that cannot be read judges no commit either.
        const bool against =
            std::find(argv + 1, argv + argc, std::string_view("--against")) != argv + argc;
        return against ? k_exit_cannot_judge : 1;
    }
    // From here on a signal to end the runner is an event the pass handles, never a
    // sudden end that leaves folders and half-written files behind.
    const platform::signal_watch signals;
    // Made while the runner is small: what each run is told it used is its own, however
    // large the listing makes the runner. Without it the runs start from the runner.
    (void)platform::start_spawner();
    runner_place place;
    place.process_id = std::to_string(platform::process_id());
    place.instance = place.process_id;
    console::line("");
    console::print("process: %s\n", place.process_id.c_str());

    const auto cwd = platform::current_directory();
    if (!cwd) {
        console::line("could not get current working path: " + cwd.error());
        return 1;
    }
    place.start_directory = *cwd;
    console::line("");
    console::print("current path: %s\n", place.start_directory.c_str());
    console::line("");

    int slots = 1;
    const runner_end end = run_runner(*arguments, place, slots);
    if (!end.reason.empty()) {
        console::line(end.reason);
    }
    console::lines(remove_runner_folders(place, slots));
    if (end.word != nullptr) {
        console::line(end.word);
    }
    std::fflush(stdout);
    return end.status;
}
