#include "environment.hpp"

#include <cstdio>

#include "files.hpp"
#include "platform.hpp"

expected<std::string> ini_name(flavour app_type) {
    if (const flavour_names* names = names_of(app_type)) {
        return std::string(names->ini_file);
    }
    return fail("invalid application type");
}

namespace {

status write_debug_script(const pass_context& ctx) {
    const runner_settings& s = ctx.settings;
    if (!s.use_debug) {
        return {};
    }
    const auto script = platform::open_file(*ctx.debug_script, "w");
    if (!script) {
        return fail("could not open " + *ctx.debug_script);
    }
    if (s.test_softreset) {
        std::fputs("softreset\n", script->get());
    }
    std::fputs("go\n", script->get());
    return {};
}

void write_ini(const pass_context& ctx, std::FILE* ini) {
    const runner_settings& s = ctx.settings;
    std::fputs("video              none\n", ini);
    if (!s.use_sound) {
        std::fputs("sound              0\n", ini);
    }
    if (!s.use_throttle) {
        std::fputs("throttle           0\n", ini);
    }
    if (s.use_debug) {
        std::fputs("debug              1\n", ini);
        std::fprintf(ini, "debugscript        %s\n", text_of(ctx.debug_script).c_str());
    } else {
        std::fputs("debug              0\n", ini);
    }
    std::fputs("mouse              0\n", ini);
    std::fputs("window             1\n", ini);
    if (s.hack_ftr) {
        std::fprintf(ini, "frames_to_run      %s\n", text_of(s.str).c_str());
    } else {
        std::fprintf(ini, "seconds_to_run     %s\n", text_of(s.str).c_str());
    }
    if (is_set(s.rompath)) {
        std::fprintf(ini,
                     s.hack_biospath ? "biospath           %s\n" : "rompath            %s\n",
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

// Writes the emulator INI of that name into the INI folder.
status write_ini_file(const pass_context& ctx, const std::string& name) {
    const auto ini = platform::open_file(join_path(ctx.ini_folder, name), "w");
    if (!ini) {
        return fail("could not create '" + name + "' in '" + ctx.ini_folder + "'");
    }
    write_ini(ctx, ini->get());
    return {};
}

}  // namespace

status restore_run_environment(const pass_context& ctx) {
    const expected<std::string> name = ini_name(ctx.listing.app_type);
    if (!name) {
        return name.failed();
    }
    const bool complete = folder_is_there(ctx.temp_folder) && folder_is_there(ctx.ini_folder) &&
                          platform::path_exists(join_path(ctx.ini_folder, *name)) &&
                          (!ctx.debug_script || platform::path_exists(*ctx.debug_script));
    if (complete) {
        return {};
    }
    for (const std::string& folder : {ctx.temp_folder, ctx.ini_folder}) {
        if (platform::is_link(folder)) {
            // The link goes; a folder of our own is made in its place below.
            (void)platform::remove_file(folder);
        }
        if (!folder_is_there(folder) && !create_folder(folder)) {
            return fail("could not create folder '" + folder + "'");
        }
    }
    if (status written = write_debug_script(ctx); !written) {
        return written;
    }
    return write_ini_file(ctx, *name);
}

status prepare_run_environment(pass_context& ctx, notes& said) {
    if (!ctx.settings.use_debug && ctx.settings.test_softreset) {
        said.emplace_back("'test_softreset' can only be used with 'use_debug'");
    }
    if (ctx.settings.use_debug) {
        ctx.debug_script = join_path(ctx.temp_folder, "vtl_debugscript");
    }
    if (status written = write_debug_script(ctx); !written) {
        return written;
    }
    said.emplace_back("");
    said.emplace_back("creating 'dummy_root' INI");
    const std::string& ini_folder = ctx.ini_folder;
    if (!platform::path_exists(ini_folder) && !create_folder(ini_folder)) {
        return fail("could not create '" + ini_folder + "'");
    }
    const expected<std::string> name = ini_name(ctx.listing.app_type);
    if (!name) {
        return name.failed();
    }
    if (status written = write_ini_file(ctx, *name); !written) {
        return written;
    }
    if (status set =
            platform::set_environment("OSDPROCESSORS", std::to_string(ctx.settings.osdprocessors));
        !set) {
        return set;
    }
    said.emplace_back("");
    return {};
}
