/*
 * Turns the runner's settings into a pass plan and refuses those a pass cannot run with. The
 * runner calls locate_executable first, puts the path it gives back into the settings and hands
 * them to plan_pass, which returns them inside the plan. Folders are created on the way but
 * nothing is cleared, since the locks are taken only afterwards, from the finished plan. Lines for
 * the log collect in `said` in the order of the steps, so the caller can print them even when
 * planning fails.
 */
#include "runner/settings_check.hpp"

#include <string>

#include "common/files.hpp"
#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"

namespace {

// An unset value adds no line at all, unlike the numbers, which `show` prints even at 0.
void show_set(notes& said, const std::string& words, const growable_string& value) {
    if (is_set(value)) {
        said.push_back(words + *value);
    }
}

void show(notes& said, const std::string& name, int value) {
    said.push_back(name + ": " + std::to_string(value));
}

// The settings that the checks before did not show, printed last.
void show_remaining_settings(const runner_settings& s, notes& said) {
    show_set(said, "using rompath folder: ", s.rompath);
    show(said, "bios", s.use_bios.value);
    show(said, "sound", s.use_sound.value);
    show(said, "throttle", s.use_throttle.value);
    show(said, "debug", s.use_debug.value);
    said.push_back("xpath_expr: " + text_of(s.xpath_expr));
    show(said, "use_devices", s.use_devices.value);
    show(said, "use_nonrunnable", s.use_nonrunnable.value);
    show_set(said, "using device_file: ", s.device_file);
    show(said, "use_isbios", s.use_isbios.value);
    show(said, "store_output", s.store_output);
    show(said, "clear_output_folder", s.clear_output_folder.value);
    show(said, "test_createconfig", s.test_createconfig.value);
    if (s.additional_options) {
        said.push_back("additional_options: " + *s.additional_options);
    }
    show(said, "skip_mandatory", s.skip_mandatory.value);
    show(said, "osdprocessors", s.osdprocessors);
    show(said, "print_xpath_results", s.print_xpath_results.value);
    show(said, "test_softreset", s.test_softreset.value);
    show(said, "write_avi", s.write_avi.value);
    show(said, "verbose", s.verbose.value);
    show(said, "write_wav", s.write_wav.value);
    show(said, "use_dipswitches", s.use_dipswitches.value);
    show(said, "use_configurations", s.use_configurations.value);
    show_set(said, "using hashpath folder: ", s.hashpath);
    show(said, "use_softwarelist", s.use_softwarelist.value);
    // The settings of long passes are shown when they are set.
    if (s.jobs != 1) {
        show(said, "jobs", s.jobs);
    }
    if (s.run_timeout != 0) {
        show(said, "run_timeout", s.run_timeout);
    }
    if (s.resume) {
        show(said, "resume", s.resume.value);
    }
    show_set(said, "figures_folder: ", s.figures_folder);
    if (s.rerun_changed != 0) {
        show(said, "rerun_changed", s.rerun_changed);
    }
    show_set(said, "rerun_reference: ", s.rerun_reference);
    show(said, "hack_ftr", s.hack_ftr.value);
    show(said, "hack_biospath", s.hack_biospath.value);
    show(said, "hack_mngwrite", s.hack_mngwrite.value);
    show(said, "hack_strell", s.hack_strell.value);
    said.emplace_back();
}

// True when the folder is the start folder or one that holds it ("." or "/", say).
bool holds_start_folder(const std::string& folder, const std::string& start) {
    // Both paths are resolved first, so that "." compares as the folder it stands for. When either
    // cannot be resolved the answer is false, and plan_pass does not refuse the folder on this
    // ground.
    const auto resolved = platform::resolved_path(folder);
    const auto resolved_start = platform::resolved_path(start);
    if (!resolved || !resolved_start) {
        return false;
    }
    // The root needs a case of its own: with the separator added it would be "//", which a start
    // folder such as "/home/u" does not begin with.
    if (*resolved == "/" || *resolved == *resolved_start) {
        return true;
    }
    // The separator keeps a sibling with a longer name apart: "/data/run" holds "/data/run/a" but
    // not "/data/runner".
    return resolved_start->rfind(*resolved + platform::k_separator, 0) == 0;
}

}  // namespace

expected<std::string> locate_executable(const runner_settings& settings,
                                        const std::string& start_directory) {
    if (!is_set(settings.executable)) {
        return fail("'executable' is empty or missing");
    }
    std::string path = *settings.executable;
    // A relative path counts from the start folder: "bin/emu" with "/work" becomes
    // "/work/bin/emu".
    if (!is_absolute_path(path)) {
        path = join_path(start_directory, path);
    }
    if (!platform::path_exists(path)) {
        return fail("'" + path +
                    "' does not exist\nthe setting 'executable' names it: give "
                    "the emulator's path, absolute or from the folder the runner starts in");
    }
    return path;
}

expected<pass_plan> plan_pass(runner_settings settings, const runner_role& role,
                              const runner_place& place, notes& said) {
    pass_plan pass;
    pass.role = role.role;
    pass.shard_number = role.shard_number;
    pass.shard_count = role.shard_count;
    pass.place = place;
    // `s` refers to `settings` and is no copy: write_mng set to 0 below is seen through it at
    // once, and after `settings` is moved into the plan at the end, `s` must not be read.
    const runner_settings& s = settings;
    if (s.verbose) {
        said.push_back("executable: " + text_of(s.executable));
    }

    const std::string& output = text_of(s.output_folder);
    // A missing folder is created whatever the role. One that exists is refused unless the
    // settings clear or resume it or the role is a shard or a check. With clearing set, it must
    // not hold the start folder either, whatever the role.
    if (!platform::path_exists(output)) {
        if (status made = create_folder(output); !made) {
            return made.failed();
        }
    } else if (!s.clear_output_folder && !s.resume && role.role != pass_role::shard &&
               role.role != pass_role::check) {
        return fail("output folder '" + output + "' found");
    } else if (s.clear_output_folder && holds_start_folder(output, place.start_directory)) {
        // Clearing it would empty the start folder, settings file included.
        return fail("output folder '" + output + "' holds the start folder - it cannot be cleared");
    }
    if (s.verbose) {
        said.push_back("using output folder: " + output);
    }

    pass.listing_path = join_path(output, std::string(k_listing_file));
    if (s.verbose) {
        said.push_back("str: " + text_of(s.str));
        show_set(said, "using custom list: ", s.listxml_file);
        show(said, "autosave", s.use_autosave.value);
        show(said, "ramsize", s.use_ramsize.value);
    }

    if (s.write_mng && s.hack_mngwrite) {
        // An "mng" there already is refused too: two passes would write into one.
        if (!create_folder("mng")) {
            said.emplace_back("could not create folder 'mng' - disabling MNG writing");
            settings.write_mng = 0;
        }
    }
    if (s.verbose) {
        // Shown only after the folder was tried, so a pass that could not make 'mng' logs 0 here.
        show(said, "write mng", s.write_mng.value);
    }

    // The name comes from the place alone, so remove_runner_folders finds the same folder when the
    // runner ends, also after a refusal further down.
    pass.temp_folder = temp_folder_of(place);
    if (!platform::path_exists(pass.temp_folder)) {
        if (status made = create_folder(pass.temp_folder); !made) {
            return made.failed();
        }
    }
    if (!platform::path_exists(pass.temp_folder)) {
        return fail("temp folder '" + pass.temp_folder + "' not found");
    }
    pass.ini_folder = join_path(pass.temp_folder, "dummy_ini");

    if (s.verbose) {
        show(said, "valgrind", s.use_valgrind.value);
    }
    if (s.use_valgrind) {
        said.emplace_back("valgrind support not available on this platform");
    }
    // Shown before the checks below, so that a pass they refuse still has its settings in the log.
    if (s.verbose) {
        show_remaining_settings(s, said);
    }

    if (!is_set(s.str)) {
        return fail("'str' value cannot be empty");
    }
    // Reading the text behind `str` relies on the check above having ruled out an unset one. With
    // hack_ftr, "1" is refused and "2" passes.
    if (s.hack_ftr && to_int(*s.str) < 2) {
        return fail("'str' value has to be at least '2' when used with 'hack_ftr'");
    }
    if (s.use_softwarelist && !is_set(s.hashpath)) {
        said.emplace_back("'hashpath' is empty - no software lists available for testing");
    }
    // 0 passes both checks on `jobs`: it is replaced by the processor count where slot_count is
    // set.
    if (s.jobs < 0) {
        return fail("'jobs' cannot be negative");
    }
    if (s.jobs > k_most_jobs) {
        return fail("'jobs' cannot be more than " + std::to_string(k_most_jobs));
    }
    if (s.run_timeout < 0) {
        return fail("'run_timeout' cannot be negative");
    }
    if (s.rerun_changed < 0 || s.rerun_changed > k_most_reruns) {
        return fail("'rerun_changed' must be from 0 to " + std::to_string(k_most_reruns));
    }
    pass.slot_count = s.jobs == 0 ? platform::processor_count() : s.jobs;
    // A shard reads the listing its preparation wrote, and writes none of the pass's own
    // files: they are there once for all shards.
    const bool shard = role.role == pass_role::shard;
    // A custom list takes precedence over the listing in the output folder.
    pass.listing_file = is_set(s.listxml_file) ? *s.listxml_file : pass.listing_path;
    pass.writes_default_ini = s.test_createconfig && !shard;
    pass.writes_xpath_results = s.print_xpath_results && !shard;
    pass.settings = std::move(settings);
    return pass;
}
