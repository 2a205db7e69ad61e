#include "environment.hpp"

#include <cstdio>

#include "console.hpp"
#include "files.hpp"
#include "platform.hpp"

std::optional<std::string> ini_name(flavour app_type) {
    if (const flavour_names* names = names_of(app_type)) {
        return names->ini_file;
    }
    console::line("invalid application type");
    return std::nullopt;
}

namespace {

bool write_debug_script(const pass_context& ctx) {
    const runner_settings& s = ctx.settings;
    if (s.use_debug == 0) {
        return true;
    }
    platform::file_ptr script = platform::open_file(*ctx.debug_script, "w");
    if (!script) {
        console::print("could not open %s\n", ctx.debug_script->c_str());
        return false;
    }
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
    if (ctx.listing.app_type == flavour::nolt && is_set(s.hashpath)) {
        std::fprintf(ini, "hashpath            %s\n", s.hashpath->c_str());
    }
}

// A folder of our own, not a link that a run left in its place.
bool folder_is_there(const std::string& path) {
    const auto status = platform::entry_status(path);
    return status && status->is_folder;
}

// Writes the emulator INI of that name into the INI folder; false after the message.
bool write_ini_file(const pass_context& ctx, const std::string& name) {
    platform::file_ptr ini = platform::open_file(join_path(ctx.ini_folder, name), "w");
    if (!ini) {
        console::print("could not create '%s' in '%s'\n", name.c_str(), ctx.ini_folder.c_str());
        return false;
    }
    write_ini(ctx, ini.get());
    return true;
}

}  // namespace

bool restore_run_environment(const pass_context& ctx) {
    const std::optional<std::string> name = ini_name(ctx.listing.app_type);
    const bool complete = folder_is_there(ctx.temp_folder) && folder_is_there(ctx.ini_folder) &&
                          name && platform::path_exists(join_path(ctx.ini_folder, *name)) &&
                          (!ctx.debug_script || platform::path_exists(*ctx.debug_script));
    if (complete) {
        return true;
    }
    for (const std::string& folder : {ctx.temp_folder, ctx.ini_folder}) {
        if (platform::is_link(folder)) {
            platform::remove_file(folder);
        }
        if (!folder_is_there(folder) && create_folder(folder) != 0) {
            console::print("could not create folder '%s'\n", folder.c_str());
            return false;
        }
    }
    return write_debug_script(ctx) && write_ini_file(ctx, *name);
}

std::optional<runner_end> prepare_run_environment(pass_context& ctx) {
    if (ctx.settings.use_debug == 0 && ctx.settings.test_softreset != 0) {
        console::line("'test_softreset' can only be used with 'use_debug'");
    }
    if (ctx.settings.use_debug != 0) {
        ctx.debug_script = join_path(ctx.temp_folder, "vtl_debugscript");
    }
    if (!write_debug_script(ctx)) {
        return k_aborted;
    }
    console::line("");
    console::line("creating 'dummy_root' INI");
    const std::string& ini_folder = ctx.ini_folder;
    if (!platform::path_exists(ini_folder) && create_folder(ini_folder) != 0) {
        console::print("could not create '%s'\n", ini_folder.c_str());
        return k_aborted;
    }
    const std::optional<std::string> name = ini_name(ctx.listing.app_type);
    if (!name) {
        return k_aborting;
    }
    if (!write_ini_file(ctx, *name)) {
        return k_aborted;
    }

    char variable[128];
    std::snprintf(variable, sizeof variable, "%d", ctx.settings.osdprocessors);
    platform::set_environment("OSDPROCESSORS", variable);
    console::line("");
    return std::nullopt;
}
