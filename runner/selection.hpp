#pragma once

#include <string>

#include "listing.hpp"

// The path of the machine elements for the application type ("/vemu/game", ...), with
// which DRIVER_ROOT is replaced in `xpath_expr`.
std::string expand_xpath(const std::string& expression, int app_type);

// From the clearing of the folders to "finished": the listing, the selection, the
// environment and the variant loop.
[[noreturn]] void run_test_pass();

// Reads the listing file into the driver list, setting the application type, build text
// and configuration version on the way.
driver_list read_listing(const std::string& listing_file);
