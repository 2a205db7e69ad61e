/*
 * Turns the settings of a pass and the values of a run into emulator commands. Each command
 * function starts a builder with the executable, appends its arguments in order, names the stream
 * targets and takes the finished command out. The builder records every piece twice, as an entry
 * of the argument vector and as text to show, so quotes and redirection signs exist only in the
 * text, while the call carries bare values and separate capture paths.
 */
#include "runner/run/emulator.hpp"

#include <cstdio>

#include "runner/run/run_info.hpp"

namespace {

// Builds the argument vector and the shown text side by side, piece by piece.
class command_builder {
  public:
    // The executable is entry 0 of the vector and opens the text in quotes; an unset one gives an
    // empty entry.
    explicit command_builder(const pass_plan& pass) {
        add_quoted(text_of(pass.settings.executable));
    }
    void add(const std::string& argument) {
        command_.call.arguments.push_back(argument);
        command_.text += command_.text.empty() ? "" : " ";
        command_.text += argument;
    }
    void add_quoted(const std::string& argument) {
        command_.call.arguments.push_back(argument);
        command_.text += command_.text.empty() ? "\"" : " \"";
        command_.text += argument;
        command_.text += '"';
    }
    // Extra arguments shown as the user wrote them.
    void add_split(const std::string& options) {
        // The vector gets the split values without their quotes, while the text keeps the spelling
        // of the settings, so the two differ here on purpose.
        for (std::string& argument : split_options(options)) {
            command_.call.arguments.push_back(std::move(argument));
        }
        command_.text += " ";
        command_.text += options;
    }
    // How a path stands in the shown command: as it is, or in quotes.
    enum class shown { plain, quoted };

    void send_stdout(const std::string& path, shown as) {
        command_.call.stdout_path = path;
        command_.text += as == shown::quoted ? " > \"" + path + "\"" : " > " + path;
    }
    void send_stderr(const std::string& path) {
        command_.call.stderr_path = path;
        command_.text += " 2> \"" + path + "\"";
    }
    // Moves the command out, so it has to be the last call on a builder.
    emulator_command take() { return std::move(command_); }
    emulator_command& command() { return command_; }

  private:
    emulator_command command_;
};

}  // namespace

// One pass with two flags: `quoted` keeps blanks inside a value, and `in_argument` tells an empty
// value from no value. So `-a "b c"d ""` gives three arguments: `-a`, `b cd` and an empty one.
// Runs of blanks add nothing, no character escapes a quote, and a quote left open takes the rest
// of the text into one argument.
std::vector<std::string> split_options(const std::string& options) {
    std::vector<std::string> arguments;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    for (const char c : options) {
        if (c == '"') {
            quoted = !quoted;
            in_argument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_argument) {
                arguments.push_back(std::move(current));
                // A moved-from string has unspecified content, so it is emptied before the next
                // argument is collected.
                current.clear();
                in_argument = false;
            }
        } else {
            current += c;
            in_argument = true;
        }
    }
    if (in_argument) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

emulator_command listing_command(const pass_plan& pass, const std::string& listing_file) {
    command_builder b(pass);
    b.add("-listxml");
    b.send_stdout(listing_file, command_builder::shown::plain);
    return b.take();
}

emulator_command default_ini_command(const pass_plan& pass, const std::string& ini_path) {
    command_builder b(pass);
    b.add("-showconfig");
    b.send_stdout(ini_path, command_builder::shown::plain);
    return b.take();
}

emulator_command software_listing_command(const pass_plan& pass, const std::string& machine,
                                          const std::string& target) {
    command_builder b(pass);
    b.add("-hashpath");
    // Stays one argument even when the path holds blanks, though the text shows it without quotes.
    b.add(text_of(pass.settings.hashpath));
    b.add(machine);
    b.add("-listsoftware");
    b.send_stdout(target, command_builder::shown::plain);
    return b.take();
}

emulator_command test_run_command(const pass_plan& pass, const run_slot& slot,
                                  const run_info& run) {
    const runner_settings& s = pass.settings;
    const std::string name = run_name(run);
    command_builder b(pass);
    b.add(text_of(run.name));
    // Both the setting and the run itself must ask for autosave.
    if (s.use_autosave && run.autosave != 0) {
        b.add("-autosave");
    }
    if (is_set(run.bios)) {
        b.add("-bios");
        b.add(*run.bios);
    }
    if (run.ramsize > 0) {
        b.add("-ramsize");
        b.add(std::to_string(run.ramsize));
    }
    if (run.devices != nullptr) {
        for (const device_option& option : *run.devices) {
            // Name and value are dereferenced unchecked below, so an option that `takes_part`
            // accepts must have both.
            if (takes_part(option)) {
                b.add("-" + *option.name);
                b.add_quoted(*option.value);
            }
        }
    }
    if (s.write_mng) {
        b.add("-mngwrite");
        // With `hack_mngwrite` the file name is put under `mng`: a run named `x` writes `x.mng`
        // without it, and `x.mng` behind `mng` and the separator with it.
        b.add((s.hack_mngwrite ? std::string("mng") + platform::k_separator : "") + name + ".mng");
    }
    if (s.write_avi) {
        b.add("-aviwrite");
        b.add(name + ".avi");
    }
    if (s.write_wav) {
        b.add("-wavwrite");
        b.add(name + ".wav");
    }
    if (is_set(s.additional_options)) {
        b.add_split(*s.additional_options);
    }
    b.add("-inipath");
    b.add_quoted(pass.ini_folder);
    if (s.hack_strell) {
        b.add("-skip_disclaimer");
        b.add("-skip_gameinfo");
    }
    b.send_stdout(slot.stdout_capture, command_builder::shown::quoted);
    b.send_stderr(slot.stderr_capture);
    // Relative paths among the arguments are resolved from the slot's run folder; the other
    // commands here set no working directory.
    b.command().call.working_directory = slot.run_folder;
    return b.take();
}
