#include "settings_check.hpp"

#include <string>

#include "console.hpp"
#include "files.hpp"
#include "output_names.hpp"
#include "platform.hpp"
#include "strings.hpp"

namespace {

void print_set(const char* format, const growable_string& value) {
    if (is_set(value)) {
        console::print(format, value->c_str());
    }
}

// The settings that the checks before did not show, printed last.
void print_remaining_settings(const runner_settings& s) {
    print_set("using rompath folder: %s\n", s.rompath);
    console::print("bios: %d\n", s.use_bios.value);
    console::print("sound: %d\n", s.use_sound.value);
    console::print("throttle: %d\n", s.use_throttle.value);
    console::print("debug: %d\n", s.use_debug.value);
    console::print("xpath_expr: %s\n", text_of(s.xpath_expr).c_str());
    console::print("use_devices: %d\n", s.use_devices.value);
    console::print("use_nonrunnable: %d\n", s.use_nonrunnable.value);
    print_set("using device_file: %s\n", s.device_file);
    console::print("use_isbios: %d\n", s.use_isbios.value);
    console::print("store_output: %d\n", s.store_output);
    console::print("clear_output_folder: %d\n", s.clear_output_folder.value);
    console::print("test_createconfig: %d\n", s.test_createconfig.value);
    if (s.additional_options) {
        console::print("additional_options: %s\n", s.additional_options->c_str());
    }
    console::print("skip_mandatory: %d\n", s.skip_mandatory.value);
    console::print("osdprocessors: %d\n", s.osdprocessors);
    console::print("print_xpath_results: %d\n", s.print_xpath_results.value);
    console::print("test_softreset: %d\n", s.test_softreset.value);
    console::print("write_avi: %d\n", s.write_avi.value);
    console::print("verbose: %d\n", s.verbose.value);
    console::print("write_wav: %d\n", s.write_wav.value);
    console::print("use_dipswitches: %d\n", s.use_dipswitches.value);
    console::print("use_configurations: %d\n", s.use_configurations.value);
    print_set("using hashpath folder: %s\n", s.hashpath);
    console::print("use_softwarelist: %d\n", s.use_softwarelist.value);
    // The settings of long passes are shown when they are set.
    if (s.jobs != 1) {
        console::print("jobs: %d\n", s.jobs);
    }
    if (s.run_timeout != 0) {
        console::print("run_timeout: %d\n", s.run_timeout);
    }
    if (s.resume) {
        console::print("resume: %d\n", s.resume.value);
    }
    print_set("figures_folder: %s\n", s.figures_folder);
    console::print("hack_ftr: %d\n", s.hack_ftr.value);
    console::print("hack_biospath: %d\n", s.hack_biospath.value);
    console::print("hack_mngwrite: %d\n", s.hack_mngwrite.value);
    console::print("hack_strell: %d\n", s.hack_strell.value);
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

}  // namespace

settings_check verify_settings(pass_context& ctx) {
    runner_settings& s = ctx.settings;
    if (!is_set(s.executable)) {
        console::line("'executable' is empty or missing");
        return settings_check::refused;
    }
    if (!is_absolute_path(*s.executable)) {
        s.executable = join_path(ctx.start_directory, *s.executable);
    }
    if (!platform::path_exists(*s.executable)) {
        console::print("'%s' does not exist\n", s.executable->c_str());
        return settings_check::emulator_missing;
    }
    if (s.verbose) {
        console::print("executable: %s\n", s.executable->c_str());
    }

    const std::string& output = text_of(s.output_folder);
    if (!platform::path_exists(output)) {
        if (!create_folder(output)) {
            console::print("could not create folder '%s'\n", output.c_str());
            return settings_check::refused;
        }
    } else if (!s.clear_output_folder && !s.resume && ctx.role != pass_role::shard &&
               ctx.role != pass_role::check) {
        console::print("output folder '%s' found\n", output.c_str());
        return settings_check::refused;
    } else if (s.clear_output_folder && holds_start_folder(output, ctx.start_directory)) {
        // Clearing it would empty the start folder, settings file included.
        console::print("output folder '%s' holds the start folder - it cannot be cleared\n",
                       output.c_str());
        return settings_check::refused;
    }
    if (s.verbose) {
        console::print("using output folder: %s\n", output.c_str());
    }

    ctx.listing_path = join_path(output, std::string(k_listing_file));
    if (s.verbose) {
        console::print("str: %s\n", text_of(s.str).c_str());
        print_set("using custom list: %s\n", s.listxml_file);
        console::print("autosave: %d\n", s.use_autosave.value);
        console::print("ramsize: %d\n", s.use_ramsize.value);
    }

    if (s.write_mng && s.hack_mngwrite && !create_folder("mng")) {
        console::line("could not create folder 'mng' - disabling MNG writing");
        s.write_mng = 0;
    }
    if (s.verbose) {
        console::print("write mng: %d\n", s.write_mng.value);
    }

    const std::string temp = join_path(ctx.start_directory, k_temp_folder_prefix + ctx.instance);
    ctx.temp_folder = temp;
    if (!platform::path_exists(temp) && !create_folder(temp)) {
        console::print("could not create folder '%s'\n", temp.c_str());
        return settings_check::refused;
    }
    if (!platform::path_exists(temp)) {
        console::print("temp folder '%s' not found\n", temp.c_str());
        return settings_check::refused;
    }
    ctx.ini_folder = join_path(temp, "dummy_ini");

    if (s.verbose) {
        console::print("valgrind: %d\n", s.use_valgrind.value);
    }
    if (s.use_valgrind) {
        console::line("valgrind support not available on this platform");
    }
    if (s.verbose) {
        print_remaining_settings(s);
    }

    if (!is_set(s.str)) {
        console::line("'str' value cannot be empty");
        return settings_check::refused;
    }
    if (s.hack_ftr && to_int(*s.str) < 2) {
        console::line("'str' value has to be at least '2' when used with 'hack_ftr'");
        return settings_check::refused;
    }
    if (s.use_softwarelist && !is_set(s.hashpath)) {
        console::line("'hashpath' is empty - no software lists available for testing");
    }
    if (s.jobs < 0) {
        console::line("'jobs' cannot be negative");
        return settings_check::refused;
    }
    if (s.jobs > k_most_jobs) {
        console::print("'jobs' cannot be more than %d\n", k_most_jobs);
        return settings_check::refused;
    }
    if (s.run_timeout < 0) {
        console::line("'run_timeout' cannot be negative");
        return settings_check::refused;
    }
    ctx.slot_count = s.jobs == 0 ? platform::processor_count() : s.jobs;
    return settings_check::ready;
}
