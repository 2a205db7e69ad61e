#pragma once

// The machines selected from the listing: the listing read (as a tree, or as a stream where
// that gives the same), its root's facts taken, the XPath expression applied.

#include <string>
#include <string_view>
#include <vector>

#include "listing.hpp"
#include "listing_stream.hpp"
#include "pass_context.hpp"

// The path of the machine elements for the application type ("/vemu/game", ...), with
// which DRIVER_ROOT is replaced in `xpath_expr`.
std::string expand_xpath(const std::string& expression, flavour app_type);
// Every DRIVER_ROOT of the expression replaced.
std::string replace_placeholder(const std::string& expression, const std::string& replacement);

// Takes the application type, build and configuration version from the listing's root;
// false, after the message, when the root names no known flavour.
bool read_listing_root(pass_context& ctx, const xmlNode* root);

// Writes the selected machine elements, given as XML in parts that follow each other, into
// "xpath_results.xml" in the output folder.
void write_xpath_results(const pass_context& ctx, const std::vector<std::string_view>& parts);

// Reads the listing file into the driver list, setting what the listing tells about the
// build on the way.
driver_list read_listing(pass_context& ctx, const std::string& listing_file);

// The listing read whole into a tree, as expressions that look beyond one machine need;
// what read_listing does after its heading when the tree serves.
driver_list read_listing_tree(pass_context& ctx, const std::string& listing_file);

// The listing read as a stream, or as a tree where its document type needs that, its facts
// set in the context: what read_listing does after its heading for an expression (or none)
// that streams.
driver_list read_listing_streamed(pass_context& ctx, const std::string& listing_file,
                                  bool per_machine, listing_cutting& cutting);
