#pragma once

// The options every program of the kit takes: --help and --version, and the refusal of
// any other "--" argument that is not one of the program's own, so that a mistyped option
// is never taken for a settings section or a path.

#include <optional>
#include <span>
#include <string_view>

struct program_description {
    const char* name;
    const char* usage;                              // the usage line, without "usage: "
    const char* help;                               // what --help prints after the usage line
    std::span<const std::string_view> own_options;  // further options, such as "--shard"
};

// The exit status when the arguments ask for help or the version (0) or hold an unknown
// option (1), after printing what they asked for; none when the program goes on.
std::optional<int> handle_standard_options(const program_description& program, int argc,
                                           char** argv);
