#pragma once

// The runner's records of the machines in the emulator's listing, and what the listing's
// root tells about the build.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "common/notes.hpp"
#include "common/xml.hpp"
#include "runner/plan/machine_records.hpp"
#include "runner/plan/pass_plan.hpp"
#include "runner/plan/settings.hpp"

// What the listing tells: the facts of its root and its machines.
struct listing_result {
    listing_facts facts;
    driver_list drivers;
};

// The application type, build and configuration version from the listing's root; a failure
// when the root names no known flavour. The build is told in `said`.
expected<listing_facts> read_listing_root(const xmlNode* root, notes& said);

// One record for a machine element of the listing, or none when the machine is not to be
// tested (or is unusable, told in `said`).
std::optional<driver_info> parse_driver_info(const runner_settings& settings, flavour app_type,
                                             const xmlNode* node, notes& said);

// Appends a switch record to the machine's list of the kind when the node is such a switch.
void parse_switch_info(const xmlNode* node, driver_info& driver, switch_kind kind);

// A selected machine element as xpath_results.xml holds it, on a line of its own; `scratch`
// is a buffer the caller keeps for every element.
void dump_selected(xmlBuffer* scratch, xmlDoc* doc, xmlNode* node, std::string& into);

// The node set of the expression; none (null) when the expression gives no node set, and a
// failure when it cannot be evaluated.
expected<node_set> evaluate_xpath(xmlDoc* doc, const std::string& expression);

// Puts the listing with the fix-ups the pinball flavour needs in the listing's place, once
// it is whole; a listing that cannot be read or fixed stays as it was.
status fix_strell_listing(const std::string& listing_path);
