#include "startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "against.hpp"
#include "command_line.hpp"
#include "console.hpp"
#include "files.hpp"
#include "journal.hpp"
#include "output_names.hpp"
#include "pass_context.hpp"
#include "platform.hpp"
#include "run_pass.hpp"
#include "settings.hpp"
#include "supervisor.hpp"
#include "walk.hpp"

namespace {

constexpr const char* k_version = KIT_VERSION;

void print_set(const char* format, const growable_string& value) {
    if (is_set(value)) {
        console::print(format, value->c_str());
    }
}

// The settings that the checks before did not show, printed last.
void print_remaining_settings(const runner_settings& s) {
    print_set("using rompath folder: %s\n", s.rompath);
    console::print("bios: %d\n", s.use_bios);
    console::print("sound: %d\n", s.use_sound);
    console::print("throttle: %d\n", s.use_throttle);
    console::print("debug: %d\n", s.use_debug);
    console::print("xpath_expr: %s\n", text_of(s.xpath_expr).c_str());
    console::print("use_devices: %d\n", s.use_devices);
    console::print("use_nonrunnable: %d\n", s.use_nonrunnable);
    print_set("using device_file: %s\n", s.device_file);
    console::print("use_isbios: %d\n", s.use_isbios);
    console::print("store_output: %d\n", s.store_output);
    console::print("clear_output_folder: %d\n", s.clear_output_folder);
    console::print("test_createconfig: %d\n", s.test_createconfig);
    if (s.additional_options) {
        console::print("additional_options: %s\n", s.additional_options->c_str());
    }
    console::print("skip_mandatory: %d\n", s.skip_mandatory);
    console::print("osdprocessors: %d\n", s.osdprocessors);
    console::print("print_xpath_results: %d\n", s.print_xpath_results);
    console::print("test_softreset: %d\n", s.test_softreset);
    console::print("write_avi: %d\n", s.write_avi);
    console::print("verbose: %d\n", s.verbose);
    console::print("write_wav: %d\n", s.write_wav);
    console::print("use_dipswitches: %d\n", s.use_dipswitches);
    console::print("use_configurations: %d\n", s.use_configurations);
    print_set("using hashpath folder: %s\n", s.hashpath);
    console::print("use_softwarelist: %d\n", s.use_softwarelist);
    // The settings of long passes are shown when they are set.
    if (s.jobs != 1) {
        console::print("jobs: %d\n", s.jobs);
    }
    if (s.run_timeout != 0) {
        console::print("run_timeout: %d\n", s.run_timeout);
    }
    if (s.resume != 0) {
        console::print("resume: %d\n", s.resume);
    }
    console::print("hack_ftr: %d\n", s.hack_ftr);
    console::print("hack_biospath: %d\n", s.hack_biospath);
    console::print("hack_mngwrite: %d\n", s.hack_mngwrite);
    console::print("hack_strell: %d\n", s.hack_strell);
    console::line("");
}

// True when the folder is the start folder or one that holds it ("." or "/", say).
bool holds_start_folder(const std::string& folder, const std::string& start) {
    const auto resolved = platform::resolved_path(folder);
    const auto resolved_start = platform::resolved_path(start);
    if (!resolved || !resolved_start) {
        return false;
    }
    if (*resolved == "/" || *resolved == *resolved_start) {
        return true;
    }
    return resolved_start->rfind(*resolved + platform::k_separator, 0) == 0;
}

// The settings are checked, and the folders they name made ready, before anything runs.
bool verify_settings(pass_context& ctx) {
    runner_settings& s = ctx.settings;
    if (!is_set(s.executable)) {
        console::line("'executable' is empty or missing");
        return false;
    }
    if (is_absolute_path(*s.executable) == 0) {
        s.executable = join_path(ctx.start_directory, *s.executable);
    }
    if (!platform::path_exists(*s.executable)) {
        console::print("'%s' does not exist\n", s.executable->c_str());
        ctx.emulator_not_started = true;
        return false;
    }
    if (s.verbose != 0) {
        console::print("executable: %s\n", s.executable->c_str());
    }

    const std::string& output = text_of(s.output_folder);
    if (!platform::path_exists(output)) {
        if (create_folder(output) != 0) {
            console::print("could not create folder '%s'\n", output.c_str());
            return false;
        }
    } else if (s.clear_output_folder == 0 && s.resume == 0 && ctx.role != pass_role::shard &&
               ctx.role != pass_role::check) {
        console::print("output folder '%s' found\n", output.c_str());
        return false;
    } else if (s.clear_output_folder != 0 && holds_start_folder(output, ctx.start_directory)) {
        // Clearing it would empty the start folder, settings file included.
        console::print("output folder '%s' holds the start folder - it cannot be cleared\n",
                       output.c_str());
        return false;
    }
    if (s.verbose != 0) {
        console::print("using output folder: %s\n", output.c_str());
    }

    ctx.listing_path = join_path(output, std::string(k_listing_file));
    if (s.verbose != 0) {
        console::print("str: %s\n", text_of(s.str).c_str());
        print_set("using custom list: %s\n", s.listxml_file);
        console::print("autosave: %d\n", s.use_autosave);
        console::print("ramsize: %d\n", s.use_ramsize);
    }

    if (s.write_mng != 0 && s.hack_mngwrite != 0 && create_folder("mng") != 0) {
        console::line("could not create folder 'mng' - disabling MNG writing");
        s.write_mng = 0;
    }
    if (s.verbose != 0) {
        console::print("write mng: %d\n", s.write_mng);
    }

    const std::string temp = join_path(ctx.start_directory, "vtl_temp." + ctx.instance);
    ctx.temp_folder = temp;
    if (!platform::path_exists(temp) && create_folder(temp) != 0) {
        console::print("could not create folder '%s'\n", temp.c_str());
        return false;
    }
    if (!platform::path_exists(temp)) {
        console::print("temp folder '%s' not found\n", temp.c_str());
        return false;
    }
    ctx.ini_folder = join_path(temp, "dummy_ini");

    if (s.verbose != 0) {
        console::print("valgrind: %d\n", s.use_valgrind);
    }
    if (s.use_valgrind != 0) {
        console::line("valgrind support not available on this platform");
    }
    if (s.verbose != 0) {
        print_remaining_settings(s);
    }

    if (!is_set(s.str)) {
        console::line("'str' value cannot be empty");
        return false;
    }
    if (s.hack_ftr != 0 && to_int(*s.str) < 2) {
        console::line("'str' value has to be at least '2' when used with 'hack_ftr'");
        return false;
    }
    if (s.use_softwarelist != 0 && !is_set(s.hashpath)) {
        console::line("'hashpath' is empty - no software lists available for testing");
    }
    if (s.jobs < 0) {
        console::line("'jobs' cannot be negative");
        return false;
    }
    if (s.jobs > k_most_jobs) {
        console::print("'jobs' cannot be more than %d\n", k_most_jobs);
        return false;
    }
    if (s.run_timeout < 0) {
        console::line("'run_timeout' cannot be negative");
        return false;
    }
    ctx.slot_count = s.jobs == 0 ? platform::processor_count() : s.jobs;
    return true;
}

// Removes the temporary folder and every run folder: whatever way the pass ends, after the
// settings were read, nothing of the runner's own is left in the start folder.
void remove_runner_folders(const pass_context& ctx) {
    if (!ctx.temp_folder.empty()) {
        console::lines(clear_folder(ctx.temp_folder, true));
    }
    for (int i = 0; i < ctx.slot_count; ++i) {
        console::lines(clear_folder(make_run_slot(ctx, i).run_folder, true));
    }
}

// The process id in a runner's instance name when that runner ran on this host; none for
// another host's runner, whose folders are not this runner's to judge.
std::optional<long> local_process(const std::string& instance) {
    const std::string host = platform::host_name() + ".";
    const std::string digits =
        instance.rfind(host, 0) == 0 ? instance.substr(host.size()) : instance;
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stol(digits);
}

// Removes what runners that no longer run left in the start folder: a runner killed for
// good cannot remove its temporary and run folders itself. Each runner holds its temporary
// folder locked while it runs, so a folder that can be locked, of a process that is gone,
// is no one's.
void remove_abandoned_folders(const pass_context& ctx) {
    const auto names = platform::read_directory(ctx.start_directory);
    if (!names) {
        return;
    }
    static const std::string k_temp = "vtl_temp.";
    static const std::string k_run = "dummy_root.";
    for (const std::string& name : *names) {
        if (name.rfind(k_temp, 0) != 0 || name == k_temp + ctx.instance) {
            continue;
        }
        const std::string instance = name.substr(k_temp.size());
        const auto pid = local_process(instance);
        const std::string folder = join_path(ctx.start_directory, name);
        if (!pid || platform::process_exists(*pid) || platform::is_link(folder)) {
            continue;
        }
        const platform::held_lock lock = platform::lock_folder(folder, true);
        if (!lock.taken()) {
            continue;
        }
        for (const std::string& run : *names) {
            const std::string own = k_run + instance;
            if (run == own ||
                (run.rfind(own + ".", 0) == 0 &&
                 run.find_first_not_of("0123456789", own.size() + 1) == std::string::npos)) {
                console::lines(clear_folder(join_path(ctx.start_directory, run), true));
            }
        }
        console::lines(clear_folder(folder, true));
    }
}

// What the runner holds while it runs: its temporary folder, so that other runners see
// that it is in use; the output folder, alone (shared by the shards of a pass); and a
// shard's journal, which no other runner of the same shard may write.
struct runner_locks {
    platform::fd own;
    platform::fd output;
    platform::fd shard;
};

bool refuse_when_held(const platform::held_lock& lock, const std::string& what) {
    if (lock.taken()) {
        return false;
    }
    if (!lock.error.empty()) {
        console::print("%s\n", lock.error.c_str());
    } else if (lock.holder > 0) {
        console::print("%s is in use by the runner with process id %ld\n", what.c_str(),
                       lock.holder);
    } else {
        console::print("%s is in use by another runner\n", what.c_str());
    }
    return true;
}

bool take_locks(const pass_context& ctx, runner_locks& locks) {
    locks.own = platform::lock_folder(ctx.temp_folder, true).held;
    remove_abandoned_folders(ctx);
    if (ctx.role == pass_role::check) {
        return true;
    }
    const std::string folder = "output folder '" + ctx.output_folder() + "'";
    platform::held_lock output =
        platform::lock_folder(ctx.output_folder(), ctx.role != pass_role::shard);
    if (refuse_when_held(output, folder)) {
        return false;
    }
    locks.output = std::move(output.held);
    if (ctx.role == pass_role::shard) {
        platform::held_lock shard = platform::lock_file(journal_path(ctx, ctx.shard_number));
        if (refuse_when_held(shard, "shard " + std::to_string(ctx.shard_number) + "/" +
                                        std::to_string(ctx.shard_count) + " of the " + folder)) {
            return false;
        }
        locks.shard = std::move(shard.held);
    }
    return true;
}

// What the command line asks for besides the section.
struct runner_arguments {
    std::optional<std::string> section;
    std::optional<std::string> shard;   // --shard K/N
    std::optional<std::string> jobs;    // --jobs N
    std::optional<std::string> shards;  // --check-shards N
    std::optional<std::string> against;  // --against FOLDER
    bool prepare = false;
    bool resume = false;
};

// The arguments; none when they are not a valid command line.
std::optional<runner_arguments> parse_arguments(int argc, char** argv) {
    runner_arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&](std::optional<std::string>& target) {
            if (i + 1 >= argc) {
                return false;
            }
            target = argv[++i];
            return true;
        };
        if (argument == "--shard") {
            if (!value(a.shard)) {
                return std::nullopt;
            }
        } else if (argument == "--jobs") {
            if (!value(a.jobs)) {
                return std::nullopt;
            }
        } else if (argument == "--check-shards") {
            if (!value(a.shards)) {
                return std::nullopt;
            }
        } else if (argument == "--against") {
            if (!value(a.against)) {
                return std::nullopt;
            }
        } else if (argument == "--prepare") {
            a.prepare = true;
        } else if (argument == "--resume") {
            a.resume = true;
        } else if (a.section) {
            return std::nullopt;
        } else {
            a.section = argument;
        }
    }
    if ((a.prepare ? 1 : 0) + (a.shard ? 1 : 0) + (a.shards ? 1 : 0) + (a.against ? 1 : 0) > 1) {
        return std::nullopt;
    }
    return a;
}

// A number written in decimal digits only (at most six of them); none for anything else.
std::optional<int> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoi(text);
}

// "K/N" with 1 <= K <= N.
bool parse_shard(const std::string& text, int& number, int& count) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    const auto k = whole_number(text.substr(0, slash));
    const auto n = whole_number(text.substr(slash + 1));
    if (!k || !n || *k < 1 || *k > *n) {
        return false;
    }
    number = *k;
    count = *n;
    return true;
}

// The role of this runner from the settings and the command line; false after the message
// when they do not make a valid one.
bool settle_role(pass_context& ctx, const runner_arguments& arguments) {
    runner_settings& s = ctx.settings;
    if (arguments.shard) {
        s.shard = arguments.shard;
    }
    if (arguments.resume) {
        s.resume = 1;
    }
    if (arguments.jobs) {
        const auto jobs = whole_number(*arguments.jobs);
        if (!jobs) {
            console::print("'%s' is not a number of jobs\n", arguments.jobs->c_str());
            return false;
        }
        s.jobs = *jobs;
    }
    if (arguments.prepare) {
        ctx.role = pass_role::prepare;
    } else if (arguments.shards) {
        ctx.role = pass_role::check;
        const auto count = whole_number(*arguments.shards);
        ctx.shard_count = count.value_or(0);
        if (ctx.shard_count < 1) {
            console::print("'%s' is not a number of shards\n", arguments.shards->c_str());
            return false;
        }
    } else if (is_set(s.shard)) {
        ctx.role = pass_role::shard;
        if (!parse_shard(*s.shard, ctx.shard_number, ctx.shard_count)) {
            console::print("'%s' is not a shard: give K/N, K from 1 to N\n", s.shard->c_str());
            return false;
        }
    }
    if (ctx.role != pass_role::whole) {
        ctx.instance = platform::host_name() + "." + ctx.process_id;
    }
    return true;
}

runner_end run_runner(pass_context& ctx, const runner_arguments& arguments) {
    console::line("initializing configuration");
    config_messages said;
    const std::optional<config_document> config = load_config("vantrel.xml", "vantrel", said);
    console::lines(std::exchange(said, {}));
    if (!config) {
        return k_aborting;
    }
    const config_table table = runner_settings_table(ctx.settings);
    console::line("reading configuration 'global'");
    const bool global = read_config(*config, table, "global", said);
    console::lines(std::exchange(said, {}));
    if (!global) {
        return k_aborting;
    }
    if (arguments.section) {
        console::print("reading configuration '%s'\n", arguments.section->c_str());
        const bool found = read_config(*config, table, arguments.section->c_str(), said);
        console::lines(said);
        if (!found) {
            return k_aborting;
        }
    }
    console::line("");
    runner_locks locks;
    std::vector<std::string> saved;
    if (arguments.against) {
        ctx.saved_documents = &saved;
    }
    if (!settle_role(ctx, arguments) || !verify_settings(ctx) || !take_locks(ctx, locks)) {
        return arguments.against ? compare_against(ctx, k_aborting, {}, *arguments.against)
                                 : k_aborting;
    }
    process_supervisor supervisor;
    const runner_end end = run_test_pass(ctx, supervisor);
    return arguments.against ? compare_against(ctx, end, std::move(saved), *arguments.against)
                             : end;
}

}  // namespace

int runner_main(int argc, char** argv) {
    static constexpr std::string_view k_own_options[] = {
        "--shard", "--prepare", "--jobs", "--resume", "--check-shards", "--against"};
    static const program_description k_program{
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
    if (const auto status = handle_standard_options(k_program, argc, argv)) {
        return *status;
    }
    console::print("vantrel %s\n", k_version);
    const std::optional<runner_arguments> arguments = parse_arguments(argc, argv);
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
