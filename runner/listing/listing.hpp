#pragma once

// The runner's records of the machines in the emulator's listing.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

#include "machine_records.hpp"
#include "pass_context.hpp"
#include "xml.hpp"

// One record for a machine element of the listing, or none when the machine is not to be
// tested (or is unusable, after a message).
std::optional<driver_info> parse_driver_info(const pass_context& ctx, const xmlNode* node);

// Appends a switch record to the machine's list of the kind when the node is such a switch.
void parse_switch_info(const xmlNode* node, driver_info& driver, switch_kind kind);

// The node set of the expression, or none when it cannot be evaluated or gives no node set.
node_set evaluate_xpath(xmlDoc* doc, const std::string& expression);

// Copies the listing with the fix-ups the pinball flavour needs.
void fix_strell_listing(const std::string& listing_path, const std::string& output_path);
