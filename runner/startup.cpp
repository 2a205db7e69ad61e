#include "startup.hpp"

#include <cstdio>
#include <cstdlib>

#include "files.hpp"
#include "platform.hpp"
#include "selection.hpp"
#include "settings.hpp"
#include "walk.hpp"

namespace {

constexpr const char* k_version = "0.71";

[[noreturn]] void abort_startup() {
    cleanup_and_exit(1, "aborting");
}

void print_set(const char* format, const growable_string& value) {
    if (is_set(value)) {
        std::printf(format, value->c_str());
    }
}

// Step 18: the settings the earlier steps did not show.
void print_remaining_settings() {
    const runner_settings& s = g_settings;
    print_set("using rompath folder: %s\n", s.rompath);
    std::printf("bios: %d\n", s.use_bios);
    std::printf("sound: %d\n", s.use_sound);
    std::printf("throttle: %d\n", s.use_throttle);
    std::printf("debug: %d\n", s.use_debug);
    std::printf("xpath_expr: %s\n", text_of(s.xpath_expr).c_str());
    std::printf("use_devices: %d\n", s.use_devices);
    std::printf("use_nonrunnable: %d\n", s.use_nonrunnable);
    print_set("using device_file: %s\n", s.device_file);
    std::printf("use_isbios: %d\n", s.use_isbios);
    std::printf("store_output: %d\n", s.store_output);
    std::printf("clear_output_folder: %d\n", s.clear_output_folder);
    std::printf("test_createconfig: %d\n", s.test_createconfig);
    if (s.additional_options) {
        std::printf("additional_options: %s\n", s.additional_options->c_str());
    }
    std::printf("skip_mandatory: %d\n", s.skip_mandatory);
    std::printf("osdprocessors: %d\n", s.osdprocessors);
    std::printf("print_xpath_results: %d\n", s.print_xpath_results);
    std::printf("test_softreset: %d\n", s.test_softreset);
    std::printf("write_avi: %d\n", s.write_avi);
    std::printf("verbose: %d\n", s.verbose);
    std::printf("write_wav: %d\n", s.write_wav);
    std::printf("use_dipswitches: %d\n", s.use_dipswitches);
    std::printf("use_configurations: %d\n", s.use_configurations);
    print_set("using hashpath folder: %s\n", s.hashpath);
    std::printf("use_softwarelist: %d\n", s.use_softwarelist);
    std::printf("hack_ftr: %d\n", s.hack_ftr);
    std::printf("hack_biospath: %d\n", s.hack_biospath);
    std::printf("hack_mngwrite: %d\n", s.hack_mngwrite);
    std::printf("hack_strell: %d\n", s.hack_strell);
    std::puts("");
}

// Steps 10 to 20: the settings are checked and the folders prepared.
void verify_settings() {
    runner_settings& s = g_settings;
    runner_state& st = g_state;
    if (!is_set(s.executable)) {
        std::puts("'executable' is empty or missing");
        abort_startup();
    }
    if (is_absolute_path(*s.executable) == 0) {
        s.executable = join_path(st.start_directory, *s.executable);
    }
    if (!platform::path_exists(*s.executable)) {
        std::printf("'%s' does not exist\n", s.executable->c_str());
        abort_startup();
    }
    if (s.verbose != 0) {
        std::printf("executable: %s\n", s.executable->c_str());
    }

    const std::string& output = text_of(s.output_folder);
    if (!platform::path_exists(output)) {
        if (create_folder(output) != 0) {
            std::printf("could not create folder '%s'\n", output.c_str());
            abort_startup();
        }
    } else if (s.clear_output_folder == 0) {
        std::printf("output folder '%s' found\n", output.c_str());
        abort_startup();
    }
    if (s.verbose != 0) {
        std::printf("using output folder: %s\n", output.c_str());
    }

    st.listing_path = join_path(output, "listxml.xml");
    if (s.verbose != 0) {
        std::printf("str: %s\n", text_of(s.str).c_str());
        print_set("using custom list: %s\n", s.listxml_file);
        std::printf("autosave: %d\n", s.use_autosave);
        std::printf("ramsize: %d\n", s.use_ramsize);
    }

    if (s.write_mng != 0 && s.hack_mngwrite != 0 && create_folder("mng") != 0) {
        std::puts("could not create folder 'mng' - disabling MNG writing");
        s.write_mng = 0;
    }
    if (s.verbose != 0) {
        std::printf("write mng: %d\n", s.write_mng);
    }

    const std::string temp = join_path(st.start_directory, "vtl_temp." + st.process_id);
    st.temp_folder = temp;
    if (!platform::path_exists(temp) && create_folder(temp) != 0) {
        std::printf("could not create folder '%s'\n", temp.c_str());
        abort_startup();
    }
    if (!platform::path_exists(temp)) {
        std::printf("temp folder '%s' not found\n", temp.c_str());
        abort_startup();
    }
    st.stdout_capture = join_path(temp, "tmp_stdout");
    st.stderr_capture = join_path(temp, "tmp_stderr");
    st.ini_folder = join_path(temp, "dummy_ini");

    if (s.verbose != 0) {
        std::printf("valgrind: %d\n", s.use_valgrind);
    }
    if (s.use_valgrind != 0) {
        std::puts("valgrind support not available on this platform");
    }
    if (s.verbose != 0) {
        print_remaining_settings();
    }

    if (!is_set(s.str)) {
        std::puts("'str' value cannot be empty");
        abort_startup();
    }
    if (s.hack_ftr != 0 && to_int(*s.str) < 2) {
        std::puts("'str' value has to be at least '2' when used with 'hack_ftr'");
        abort_startup();
    }
    if (s.use_softwarelist != 0 && !is_set(s.hashpath)) {
        std::puts("'hashpath' is empty - no software lists available for testing");
    }
}

}  // namespace

void cleanup_and_exit(int status, const char* word) {
    runner_state& st = g_state;
    st.debug_script.reset();
    st.listing_path.reset();
    free_config(settings_table());
    st.stderr_capture.reset();
    st.ini_folder.reset();
    st.stdout_capture.reset();
    if (st.temp_folder) {
        clear_folder(*st.temp_folder, 1);
        st.temp_folder.reset();
    }
    if (st.run_folder) {
        clear_folder(*st.run_folder, 1);
    }
    st.pause_file.reset();
    st.run_folder.reset();
    std::puts(word);
    std::fflush(stdout);
    std::exit(status);
}

int runner_main(int argc, char** argv) {
    runner_state& st = g_state;
    std::printf("vantrel %s\n", k_version);
    if (argc > 2) {
        std::puts("usage: vantrel <configname>");
        return 1;
    }
    st.process_id = std::to_string(platform::process_id());
    std::puts("");
    std::printf("process: %s\n", st.process_id.c_str());

    const auto cwd = platform::current_directory();
    if (!cwd) {
        std::puts("could not get current working path");
        return 1;
    }
    st.start_directory = *cwd;
    std::puts("");
    std::printf("current path: %s\n", st.start_directory.c_str());
    std::puts("");

    append_string(st.run_folder, "dummy_root");
    append_string(st.run_folder, ".");
    append_string(st.run_folder, st.process_id);
    append_string(st.pause_file, "pause");
    append_string(st.pause_file, ".");
    append_string(st.pause_file, st.process_id);

    std::puts("initializing configuration");
    if (load_config("vantrel.xml", "vantrel") == 0) {
        abort_startup();
    }
    std::puts("reading configuration 'global'");
    if (read_config(settings_table(), "global") == 0) {
        abort_startup();
    }
    if (argc == 2) {
        std::printf("reading configuration '%s'\n", argv[1]);
        if (read_config(settings_table(), argv[1]) == 0) {
            abort_startup();
        }
    }
    std::puts("");

    verify_settings();
    run_test_pass();
}
