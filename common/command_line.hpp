#pragma once

// The options every program of the kit takes: --help and --version, and the refusal of
// any other "--" argument that is not one of the program's own, so that a mistyped option
// is never taken for a settings section or a path.

#include <optional>
#include <span>
#include <string>
#include <string_view>

struct program_description {
    const char* name;
    const char* usage;                              // the usage line, without "usage: "
    const char* help;                               // what --help prints after the usage line
    std::span<const std::string_view> own_options;  // further options, such as "--shard"
    // The lines of --help after `help` that name the program's settings; none for a program
    // without a settings file.
    std::string (*settings_help)() = nullptr;
};

// What the arguments ask of the standard options: the text to print and the exit status,
// 0 after help or the version, 1 after an unknown option.
struct standard_reply {
    std::string text;
    int status;
};

// The reply when the arguments ask for help or the version or hold an unknown option;
// none when the program goes on.
std::optional<standard_reply> standard_options(const program_description& program, int argc,
                                               char** argv);
