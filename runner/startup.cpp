#include "startup.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "against.hpp"
#include "arguments.hpp"
#include "console.hpp"
#include "pass_context.hpp"
#include "platform.hpp"
#include "run_pass.hpp"
#include "runner_folders.hpp"
#include "settings.hpp"
#include "settings_check.hpp"
#include "supervisor.hpp"

namespace {

constexpr std::string_view k_own_options[] = {"--shard",  "--prepare",      "--jobs",
                                              "--resume", "--check-shards", "--against"};

// Reads the section "global" and the section asked for, printing what the reading says;
// false when the runner cannot go on.
bool read_settings(pass_context& ctx, const runner_arguments& arguments) {
    console::line("initializing configuration");
    notes said;
    const expected<config_document> config = load_config("vantrel.xml", "vantrel", said);
    console::lines(std::exchange(said, {}));
    if (!config) {
        console::line(config.error());
        return false;
    }
    const config_table table = runner_settings_table(ctx.settings);
    std::vector<std::string> sections{"global"};
    if (arguments.section) {
        sections.push_back(*arguments.section);
    }
    for (const std::string& section : sections) {
        console::print("reading configuration '%s'\n", section.c_str());
        const status read = read_config(*config, table, section.c_str(), said);
        console::lines(std::exchange(said, {}));
        if (!read) {
            console::line(read.error());
            return false;
        }
    }
    console::line("");
    return true;
}

runner_end run_runner(pass_context& ctx, const runner_arguments& arguments) {
    if (!read_settings(ctx, arguments)) {
        return k_aborting;
    }
    // What the pass is compared with, when it is the bisect step.
    const auto compared = [&](const pass_outcome& pass) {
        return arguments.against ? compare_against(pass, *arguments.against) : pass.end;
    };
    pass_outcome refused;
    refused.end = k_aborting;
    if (const status role = settle_role(ctx, arguments); !role) {
        console::line(role.error());
        return compared(refused);
    }
    if (arguments.against) {
        if (const status reference = check_reference(*arguments.against, ctx.output_folder());
            !reference) {
            console::line(reference.error());
            return runner_end{k_exit_no_reference, "aborting"};
        }
    }
    const settings_check check = verify_settings(ctx);
    refused.emulator_not_started = check == settings_check::emulator_missing;
    runner_locks locks;
    if (check != settings_check::ready || !take_locks(ctx, locks)) {
        return compared(refused);
    }
    process_supervisor supervisor;
    return compared(run_test_pass(ctx, supervisor));
}

}  // namespace

const program_description k_runner_program{
    "vantrel",
    "vantrel [--prepare | --shard K/N | --check-shards N | --against FOLDER] [--jobs N]\n"
    "        [--resume] [section]",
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
    "  --help            this text\n"
    "  --version         the version\n"
    "See vantrel(1) for every setting.\n",
    k_own_options};

int runner_main(int argc, char** argv) {
    const std::optional<runner_arguments> arguments =
        parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments) {
        console::line("usage: vantrel <configname>");
        return 1;
    }
    // From here on a signal to end the runner is an event the pass handles, never a
    // sudden end that leaves folders and half-written files behind.
    const platform::signal_watch signals;
    pass_context ctx;
    ctx.process_id = std::to_string(platform::process_id());
    ctx.instance = ctx.process_id;
    console::line("");
    console::print("process: %s\n", ctx.process_id.c_str());

    const auto cwd = platform::current_directory();
    if (!cwd) {
        console::line("could not get current working path");
        return 1;
    }
    ctx.start_directory = *cwd;
    console::line("");
    console::print("current path: %s\n", ctx.start_directory.c_str());
    console::line("");
    ctx.pause_file = "pause." + ctx.process_id;

    const runner_end end = run_runner(ctx, *arguments);
    remove_runner_folders(ctx);
    if (end.word != nullptr) {
        console::line(end.word);
    }
    std::fflush(stdout);
    return end.status;
}
