#pragma once

// The build a pass's output folder was made by, as the listing the runner keeps there names
// it: what the reports and the runner's comparison say they compare.

#include <optional>
#include <string>

#include "common/expected.hpp"

// The `build` attribute of the listing's root; none when it has none. A failure when the
// file cannot be read as XML as far as its root.
expected<std::optional<std::string>> read_listing_build(const std::string& path);

// The build the listing in the folder names; none when there is no such listing, it names
// none, or it cannot be read.
std::optional<std::string> folder_build(const std::string& folder);

// "'out' (build 0.71)", or "'out'" where the folder names no build; a build given names
// it instead of the folder's listing.
std::string folder_words(const std::string& folder,
                         const std::optional<std::string>& build = std::nullopt);
