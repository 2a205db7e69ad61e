#include "environment.hpp"

#include <cstdio>

#include "files.hpp"
#include "platform.hpp"
#include "settings.hpp"
#include "startup.hpp"

std::string ini_name() {
    switch (g_state.app_type) {
        case k_app_vemu:
            return "vemu.ini";
        case k_app_nolt:
            return "nolt.ini";
        default:
            std::puts("invalid application type");
            cleanup_and_exit(1, "aborting");
    }
}

namespace {

void write_debug_script() {
    const runner_settings& s = g_settings;
    if (s.use_debug == 0) {
        if (s.test_softreset != 0) {
            std::puts("'test_softreset' can only be used with 'use_debug'");
        }
        return;
    }
    g_state.debug_script = join_path(text_of(g_state.temp_folder), "vtl_debugscript");
    platform::file_ptr script = platform::open_file(*g_state.debug_script, "w");
    if (!script) {
        std::printf("could not open %s\n", g_state.debug_script->c_str());
        cleanup_and_exit(1, "aborted");
    }
    if (s.test_softreset != 0) {
        std::fputs("softreset\n", script.get());
    }
    std::fputs("go\n", script.get());
}

void write_ini(std::FILE* ini) {
    const runner_settings& s = g_settings;
    std::fputs("video              none\n", ini);
    if (s.use_sound == 0) {
        std::fputs("sound              0\n", ini);
    }
    if (s.use_throttle == 0) {
        std::fputs("throttle           0\n", ini);
    }
    if (s.use_debug != 0) {
        std::fputs("debug              1\n", ini);
        std::fprintf(ini, "debugscript        %s\n", text_of(g_state.debug_script).c_str());
    } else {
        std::fputs("debug              0\n", ini);
    }
    std::fputs("mouse              0\n", ini);
    std::fputs("window             1\n", ini);
    if (s.hack_ftr != 0) {
        std::fprintf(ini, "frames_to_run      %s\n", text_of(s.str).c_str());
    } else {
        std::fprintf(ini, "seconds_to_run     %s\n", text_of(s.str).c_str());
    }
    if (is_set(s.rompath)) {
        std::fprintf(ini,
                     s.hack_biospath != 0 ? "biospath           %s\n" : "rompath            %s\n",
                     s.rompath->c_str());
    }
    if (g_state.app_type == k_app_nolt && is_set(s.hashpath)) {
        std::fprintf(ini, "hashpath            %s\n", s.hashpath->c_str());
    }
}

}  // namespace

void prepare_run_environment() {
    write_debug_script();

    std::puts("");
    std::puts("creating 'dummy_root' INI");
    const std::string& ini_folder = text_of(g_state.ini_folder);
    if (!platform::path_exists(ini_folder) && create_folder(ini_folder) != 0) {
        std::printf("could not create '%s'\n", ini_folder.c_str());
        cleanup_and_exit(1, "aborted");
    }
    const std::string name = ini_name();
    platform::file_ptr ini = platform::open_file(join_path(ini_folder, name), "w");
    if (!ini) {
        std::printf("could not create '%s' in '%s'\n", name.c_str(), ini_folder.c_str());
        cleanup_and_exit(1, "aborted");
    }
    write_ini(ini.get());
    ini.reset();

    char variable[128];
    std::snprintf(variable, sizeof variable, "%d", g_settings.osdprocessors);
    platform::set_environment("OSDPROCESSORS", variable);
    std::puts("");
}
