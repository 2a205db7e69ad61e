/*
 * Scans the arguments from left to right and replies to the first that is a standard or an unknown
 * option: "--help --bogus" prints the help, "--bogus --help" is refused.
 */
#include "common/command_line.hpp"

#include <algorithm>

std::optional<standard_reply> standard_options(const program_description& program, int argc,
                                               char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            return standard_reply{std::string("usage: ") + program.usage + "\n" + program.help +
                                      (program.settings_help != nullptr ? program.settings_help()
                                                                        : std::string()),
                                  0};
        }
        if (argument == "--version") {
            return standard_reply{std::string(program.name) + " " + KIT_VERSION + "\n", 0};
        }
        // One of the program's own options is passed over and the scan goes on, as it does for
        // arguments without two leading dashes. A bare "--" is refused unless the program lists
        // it.
        if (argument.substr(0, 2) == "--" &&
            std::find(program.own_options.begin(), program.own_options.end(), argument) ==
                program.own_options.end()) {
            return standard_reply{std::string(program.name) + ": unknown option '" + argv[i] +
                                      "'\nusage: " + program.usage + "\n",
                                  1};
        }
    }
    return std::nullopt;
}
