#pragma once

#include <string>

#include "listing.hpp"
#include "pass_context.hpp"
#include "supervisor.hpp"

// The path of the machine elements for the application type ("/vemu/game", ...), with
// which DRIVER_ROOT is replaced in `xpath_expr`.
std::string expand_xpath(const std::string& expression, int app_type);

// From the clearing of the folders to the end of the pass: the listing, the selection, the
// environment and the variant loop. Gives how the runner ends.
runner_end run_test_pass(pass_context& ctx, process_supervisor& supervisor);

// Reads the listing file into the driver list, setting what the listing tells about the
// build on the way.
driver_list read_listing(pass_context& ctx, const std::string& listing_file);
