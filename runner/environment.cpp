/*
 * Sets up the files and the environment variable that the runs of a pass have in common. The debug
 * script is made before the INI because the INI names it: write_debug_script leaves its path in
 * ctx.debug_script, where write_ini picks it up. An empty result of prepare_run_environment means
 * the pass can go on; a runner_end says how it ends, after the reason has been printed.
 */
#include "environment.hpp"

#include <cstdio>

#include "files.hpp"
#include "platform.hpp"

std::optional<std::string> ini_name(int app_type) {
    switch (app_type) {
        case k_app_vemu:
            return "vemu.ini";
        case k_app_nolt:
            return "nolt.ini";
        default:
            std::puts("invalid application type");
            return std::nullopt;
    }
}

namespace {

bool write_debug_script(pass_context& ctx) {
    const runner_settings& s = ctx.settings;
    // Without the debugger no script is made and ctx.debug_script stays as it was. A lone
    // test_softreset is only reported: the result is still true, so the pass goes on.
    if (s.use_debug == 0) {
        if (s.test_softreset != 0) {
            std::puts("'test_softreset' can only be used with 'use_debug'");
        }
        return true;
    }
    ctx.debug_script = join_path(ctx.temp_folder, "vtl_debugscript");
    platform::file_ptr script = platform::open_file(*ctx.debug_script, "w");
    if (!script) {
        std::printf("could not open %s\n", ctx.debug_script->c_str());
        return false;
    }
    // The reset stands ahead of `go`, so the script asks for it before it lets the machine run.
    if (s.test_softreset != 0) {
        std::fputs("softreset\n", script.get());
    }
    std::fputs("go\n", script.get());
    return true;
}

void write_ini(const pass_context& ctx, std::FILE* ini) {
    const runner_settings& s = ctx.settings;
    std::fputs("video              none\n", ini);
    if (s.use_sound == 0) {
        std::fputs("sound              0\n", ini);
    }
    if (s.use_throttle == 0) {
        std::fputs("throttle           0\n", ini);
    }
    if (s.use_debug != 0) {
        std::fputs("debug              1\n", ini);
        std::fprintf(ini, "debugscript        %s\n", text_of(ctx.debug_script).c_str());
    } else {
        std::fputs("debug              0\n", ini);
    }
    std::fputs("mouse              0\n", ini);
    std::fputs("window             1\n", ini);
    // s.str counts frames or seconds, as hack_ftr says: "5" is written as `frames_to_run 5` or as
    // `seconds_to_run 5`, never both.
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
    if (ctx.listing.app_type == k_app_nolt && is_set(s.hashpath)) {
        std::fprintf(ini, "hashpath            %s\n", s.hashpath->c_str());
    }
}

}  // namespace

std::optional<runner_end> prepare_run_environment(pass_context& ctx) {
    if (!write_debug_script(ctx)) {
        return k_aborted;
    }
    std::puts("");
    std::puts("creating 'dummy_root' INI");
    const std::string& ini_folder = ctx.ini_folder;
    if (!platform::path_exists(ini_folder) && create_folder(ini_folder) != 0) {
        std::printf("could not create '%s'\n", ini_folder.c_str());
        return k_aborted;
    }
    const std::optional<std::string> name = ini_name(ctx.listing.app_type);
    // ini_name has already printed the reason, so nothing is added here.
    if (!name) {
        return k_aborting;
    }
    // Mode "w" empties an INI left by an earlier pass, so no option of that pass lingers.
    platform::file_ptr ini = platform::open_file(join_path(ini_folder, *name), "w");
    if (!ini) {
        std::printf("could not create '%s' in '%s'\n", name->c_str(), ini_folder.c_str());
        return k_aborted;
    }
    write_ini(ctx, ini.get());
    // Closes the INI now, so that its buffered text is in the file before the caller goes on.
    ini.reset();

    char variable[128];
    std::snprintf(variable, sizeof variable, "%d", ctx.settings.osdprocessors);
    platform::set_environment("OSDPROCESSORS", variable);
    std::puts("");
    return std::nullopt;
}
