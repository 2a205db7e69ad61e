#pragma once

// The runner's command line: the settings section and the options of passes split across
// hosts and of the bisect step, and the role of this runner that they give.

#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "runner/plan/pass_plan.hpp"

// What the command line asks for besides the section.
struct runner_arguments {
    std::optional<std::string> section;
    std::optional<std::string> shard;    // --shard K/N
    std::optional<std::string> jobs;     // --jobs N
    std::optional<std::string> shards;   // --check-shards N
    std::optional<std::string> against;  // --against FOLDER
    bool prepare = false;
    bool resume = false;
    // Running a recorded pass again, as a bisect step pasted anywhere does: the settings
    // its journal recorded (--pass FOLDER), one of its machines (--machine NAME), another
    // emulator (--executable PATH) and an output folder of its own (--output FOLDER).
    std::optional<std::string> pass;
    std::optional<std::string> machine;
    std::optional<std::string> executable;
    std::optional<std::string> output;
    // Settings over the file's (--set NAME=VALUE, any number of them).
    std::vector<std::string> sets;
};

// The usage line, the first line of the reason a command line is refused.
inline constexpr const char* k_runner_usage = "usage: vantrel <configname>";

// The whole command line, with the kit's own options.
inline constexpr const char* k_runner_options_usage =
    "vantrel [--prepare | --shard K/N | --check-shards N | --against FOLDER] [--jobs N]\n"
    "        [--resume] [--set NAME=VALUE]... [section]\n"
    "       vantrel --pass FOLDER --output FOLDER [--machine NAME] [--executable PATH]\n"
    "        [--against FOLDER]";

// The arguments after the program's name; a failure when they are not a valid command
// line: the usage line, then what is wrong and the whole usage.
expected<runner_arguments> parse_arguments(const std::vector<std::string>& arguments);

// A number written in decimal digits only (at most six of them); none for anything else.
std::optional<int> whole_number(const std::string& text);

// "K/N" with 1 <= K <= N, as the shard's number and the count of shards.
struct shard_number {
    int number;
    int count;
};
std::optional<shard_number> parse_shard(const std::string& text);

// The settings with the command line's on top: --shard, --resume, --jobs, --machine (as an
// XPath expression), --executable and --output (an output folder that is cleared); a failure
// for a number of jobs that is none.
expected<runner_settings> with_arguments(runner_settings settings,
                                         const runner_arguments& arguments);

// What this runner does of the pass, and for a shard which one.
struct runner_role {
    pass_role role = pass_role::whole;
    int shard_number = 1;  // K of "K/N", from 1
    int shard_count = 1;   // N
};

// The role of this runner from the settings (the command line's on top) and the command
// line; a failure when they do not make a valid one.
expected<runner_role> settle_role(const runner_settings& settings,
                                  const runner_arguments& arguments);

// Who this runner is, once its role is known: its pause file, and for a runner of a pass
// across hosts an instance named by its host too.
runner_place placed(runner_place place, pass_role role);
