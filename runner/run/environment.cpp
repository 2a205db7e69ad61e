/*
 * Makes the INI and the optional debug script that emulator runs read, and sets OSDPROCESSORS.
 * `prepare_run_environment` comes first and records the paths, the INI name and the listing facts;
 * `restore_run_environment` later works from that record. Both go through the same writers, so a
 * file made again has the text that the settings gave the first time. The first step that fails
 * ends either function with its failure.
 */
#include "runner/run/environment.hpp"

#include "common/files.hpp"
#include "common/platform.hpp"

// A type for which `names_of` has no entry is the failure case, so no INI is written under a
// guessed name.
expected<std::string> ini_name(flavour app_type) {
    if (const flavour_names* names = names_of(app_type)) {
        return std::string(names->ini_file);
    }
    return fail("invalid application type");
}

namespace {

// The file's text, whole under its name or not at all: the failure names the file and the
// system's reason.
status write_text(const std::string& path, const std::string& text) {
    return platform::write_file_atomically(path, text);
}

status write_debug_script(const pass_plan& pass, const run_environment& environment) {
    // No script path means debugging is off, which counts as success with nothing written.
    if (!environment.debug_script) {
        return {};
    }
    // The script is `go` alone, or `softreset` and then `go` with `test_softreset`.
    return write_text(*environment.debug_script,
                      std::string(pass.settings.test_softreset ? "softreset\n" : "") + "go\n");
}

// Sound and throttle get a line only when they are switched off; when on, the INI leaves them out
// and does not force a value.
std::string ini_text(const pass_plan& pass, const run_environment& environment) {
    const runner_settings& s = pass.settings;
    std::string ini = "video              none\n";
    if (!s.use_sound) {
        ini += "sound              0\n";
    }
    if (!s.use_throttle) {
        ini += "throttle           0\n";
    }
    if (s.use_debug) {
        ini += "debug              1\n";
        // `prepare_run_environment` sets the path whenever `use_debug` is on, so the empty
        // fallback only keeps the access valid.
        ini += "debugscript        " + environment.debug_script.value_or("") + "\n";
    } else {
        ini += "debug              0\n";
    }
    ini += "mouse              0\n";
    ini += "window             1\n";
    // The same `str` is a count of frames or of seconds, depending on `hack_ftr`: `5` gives
    // `seconds_to_run` 5 by default.
    ini += (s.hack_ftr ? "frames_to_run      " : "seconds_to_run     ") + text_of(s.str) + "\n";
    if (is_set(s.rompath)) {
        ini +=
            (s.hack_biospath ? "biospath           " : "rompath            ") + *s.rompath + "\n";
    }
    // The hash path goes in only for the `nolt` flavour, which is why the listing must be known
    // before the INI is written.
    if (environment.listing.app_type == flavour::nolt && is_set(s.hashpath)) {
        ini += "hashpath            " + *s.hashpath + "\n";
    }
    return ini;
}

// A folder of our own, not a link that a run left in its place.
bool folder_is_there(const std::string& path) {
    const auto status = platform::entry_status(path);
    return status && status->is_folder;
}

status write_ini_file(const pass_plan& pass, const run_environment& environment) {
    return write_text(join_path(environment.ini_folder, environment.ini_name),
                      ini_text(pass, environment));
}

}  // namespace

status restore_run_environment(const pass_plan& pass, const run_environment& environment) {
    // The usual case costs a few lookups and writes nothing. The files are tested for presence,
    // not for content.
    const bool complete =
        folder_is_there(pass.temp_folder) && folder_is_there(environment.ini_folder) &&
        platform::path_exists(join_path(environment.ini_folder, environment.ini_name)) &&
        (!environment.debug_script || platform::path_exists(*environment.debug_script));
    if (complete) {
        return {};
    }
    // Folders come before files, since the script lies in the temporary folder and the INI in its
    // own.
    for (const std::string& folder : {pass.temp_folder, environment.ini_folder}) {
        if (platform::is_link(folder)) {
            // The link goes; a folder of our own is made in its place below, whose failure
            // tells.
            (void)platform::remove_file(folder);
        }
        if (!folder_is_there(folder)) {
            if (status made = create_folder(folder); !made) {
                return made;
            }
        }
    }
    // One missing piece is enough to have both files written again, so there is no need to track
    // which one went.
    if (status written = write_debug_script(pass, environment); !written) {
        return written;
    }
    return write_ini_file(pass, environment);
}

expected<run_environment> prepare_run_environment(const pass_plan& pass,
                                                  const listing_facts& listing, notes& said) {
    run_environment environment;
    environment.ini_folder = pass.ini_folder;
    environment.listing = listing;
    if (!pass.settings.use_debug && pass.settings.test_softreset) {
        // Only a note: the pass goes on, and without `use_debug` no script is written that could
        // hold the reset.
        said.emplace_back("'test_softreset' can only be used with 'use_debug'");
    }
    // The path has to be set before the two writers run: one takes it as its target, the other
    // puts it into the INI.
    if (pass.settings.use_debug) {
        environment.debug_script = join_path(pass.temp_folder, "vtl_debugscript");
    }
    if (status written = write_debug_script(pass, environment); !written) {
        return written.failed();
    }
    said.emplace_back("");
    said.emplace_back("creating 'dummy_root' INI");
    if (!platform::path_exists(environment.ini_folder)) {
        if (status made = create_folder(environment.ini_folder); !made) {
            return made.failed();
        }
    }
    expected<std::string> name = ini_name(listing.app_type);
    if (!name) {
        return name.failed();
    }
    // `write_ini_file` builds its target from this name, so it is stored first.
    environment.ini_name = std::move(*name);
    if (status written = write_ini_file(pass, environment); !written) {
        return written.failed();
    }
    if (status set =
            platform::set_environment("OSDPROCESSORS", std::to_string(pass.settings.osdprocessors));
        !set) {
        return set.failed();
    }
    said.emplace_back("");
    return environment;
}
