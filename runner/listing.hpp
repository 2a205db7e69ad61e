#pragma once

// The runner's records of the machines in the emulator's listing.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

#include "pass_context.hpp"
#include "xml.hpp"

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

// One record for a machine element of the listing, or none when the machine is not to be
// tested (or is unusable, after a message).
std::optional<driver_info> parse_driver_info(const pass_context& ctx, const xmlNode* node);

// Appends a switch record to the machine's list of the kind when the node is such a switch.
void parse_switch_info(const xmlNode* node, driver_info& driver, switch_kind kind);

// The node set of the expression, or none when it cannot be evaluated or gives no node set.
node_set evaluate_xpath(xmlDoc* doc, const std::string& expression);

// Copies the listing with the fix-ups the pinball flavour needs.
void fix_strell_listing(const std::string& listing_path, const std::string& output_path);
