#include "command_line.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "console.hpp"

std::optional<int> handle_standard_options(const program_description& program, int argc,
                                           char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            console::print("usage: %s\n%s", program.usage, program.help);
            return 0;
        }
        if (argument == "--version") {
            console::print("%s %s\n", program.name, KIT_VERSION);
            return 0;
        }
        if (argument.substr(0, 2) == "--" &&
            std::find(program.own_options.begin(), program.own_options.end(), argument) ==
                program.own_options.end()) {
            console::print("%s: unknown option '%s'\nusage: %s\n", program.name, argv[i],
                           program.usage);
            return 1;
        }
    }
    return std::nullopt;
}
