#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "listing.hpp"
#include "pass_context.hpp"
#include "supervisor.hpp"

// The path of the machine elements for the application type ("/vemu/game", ...), with
// which DRIVER_ROOT is replaced in `xpath_expr`.
std::string expand_xpath(const std::string& expression, flavour app_type);
// Every DRIVER_ROOT of the expression replaced.
std::string replace_placeholder(const std::string& expression, const std::string& replacement);

// From the clearing of the folders to the end of the pass: the listing, the selection, the
// environment and the variant loop. Gives how the runner ends.
runner_end run_test_pass(pass_context& ctx, process_supervisor& supervisor);

// Takes the application type, build and configuration version from the listing's root;
// false, after the message, when the root names no known flavour.
bool read_listing_root(pass_context& ctx, const xmlNode* root);

// Writes the selected machine elements, given as XML in parts that follow each other, into
// "xpath_results.xml" in the output folder.
void write_xpath_results(const pass_context& ctx, const std::vector<std::string_view>& parts);

// The journal of the pass, or of shard K of a pass across hosts.
std::string journal_path(const pass_context& ctx, int shard_number);

// Reads the listing file into the driver list, setting what the listing tells about the
// build on the way.
driver_list read_listing(pass_context& ctx, const std::string& listing_file);

// The listing read whole into a tree, as expressions that look beyond one machine need;
// what read_listing does after its heading when the tree serves.
driver_list read_listing_tree(pass_context& ctx, const std::string& listing_file);
