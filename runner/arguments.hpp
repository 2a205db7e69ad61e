#pragma once

// The runner's command line: the settings section and the options of passes split across
// hosts and of the bisect step, and the role of this runner that they give.

#include <optional>
#include <string>
#include <vector>

#include "expected.hpp"
#include "pass_context.hpp"

// What the command line asks for besides the section.
struct runner_arguments {
    std::optional<std::string> section;
    std::optional<std::string> shard;    // --shard K/N
    std::optional<std::string> jobs;     // --jobs N
    std::optional<std::string> shards;   // --check-shards N
    std::optional<std::string> against;  // --against FOLDER
    bool prepare = false;
    bool resume = false;
};

// The arguments after the program's name; none when they are not a valid command line.
std::optional<runner_arguments> parse_arguments(const std::vector<std::string>& arguments);

// A number written in decimal digits only (at most six of them); none for anything else.
std::optional<int> whole_number(const std::string& text);

// "K/N" with 1 <= K <= N, as the shard's number and the count of shards.
struct shard_number {
    int number;
    int count;
};
std::optional<shard_number> parse_shard(const std::string& text);

// The role of this runner from the settings and the command line, set in the context; a
// failure when they do not make a valid one.
status settle_role(pass_context& ctx, const runner_arguments& arguments);
