#pragma once

// What the history reads of a pass's listing (listxml.xml in its folder): the build its
// root names, and what each machine is built of, the components its entry references, such
// as the devices and chips, by the element names of the listing's flavour (flavour.hpp).
// Read as a stream on the kit's XML reader, one machine at a time, so a listing of hundreds
// of megabytes takes little memory; nothing is fetched, and no entity is expanded.

#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"

struct machine_components {
    std::string machine;
    // "device z80", "chip Zilog Z80": each once, in byte-wise order.
    std::vector<std::string> components;
};

// What tells the listing's file from any other without parsing it: a fingerprint of its
// bytes but for the attributes of its root (the build it names changes with every build,
// its machines mostly not), 24 hexadecimal digits. A failure when it cannot be read.
expected<std::string> listing_key(const std::string& path);

// The machines of the listing in the order it names them; none in a listing of no known
// flavour. A failure when the file cannot be read as XML.
expected<std::vector<machine_components>> read_listing_components(const std::string& path);
