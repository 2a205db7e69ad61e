#pragma once

// The names of the runner's own files in an output folder, beside the result documents. The
// runner gives no result document such a name, and the report builder reads none of them.

#include <string_view>

inline constexpr std::string_view k_listing_file = "listxml.xml";
inline constexpr std::string_view k_xpath_results_file = "xpath_results.xml";
// A machine's software listing is the machine's name with this after it.
inline constexpr std::string_view k_software_listing_suffix = "_listsoftware.xml";

// True when the file name is one of the runner's own files.
inline bool is_runner_file(std::string_view name) {
    return name == k_listing_file || name == k_xpath_results_file ||
           (name.size() >= k_software_listing_suffix.size() &&
            name.substr(name.size() - k_software_listing_suffix.size()) ==
                k_software_listing_suffix);
}
