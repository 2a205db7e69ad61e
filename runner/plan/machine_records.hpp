#pragma once

// The runner's records of the machines of the listing: what the listing reader makes and
// the plan and the runs of each machine work from.

#include <optional>
#include <string>
#include <vector>

// How many RAM sizes and BIOS sets of one machine are tested; further ones are left out.
inline constexpr std::size_t k_max_ramsizes = 16;
inline constexpr std::size_t k_max_bioses = 32;

// The two kinds of switch a machine has: DIP switches and configuration switches.
enum class switch_kind { dip, config };

struct switch_value {
    std::optional<std::string> name;
    int value = 0;
};

struct switch_info {
    std::optional<std::string> name;
    std::optional<std::string> tag;
    int mask = 0;
    int defvalue = 0;
    std::vector<switch_value> values;  // the settings that are not the default
};

struct device_info {
    std::optional<std::string> name;
    std::optional<std::string> briefname;
    std::optional<std::string> interface;
    int mandatory = 0;
};

struct driver_info {
    std::optional<std::string> name;
    std::string sourcefile;
    int savestate = 0;
    std::vector<int> ramsizes;        // at most k_max_ramsizes
    std::vector<std::string> bioses;  // at most k_max_bioses
    std::vector<device_info> devices;
    int mandatory = 0;
    std::vector<switch_info> dipswitches;
    std::vector<switch_info> configurations;
    int softwarelist = 0;
};

using driver_list = std::vector<driver_info>;
