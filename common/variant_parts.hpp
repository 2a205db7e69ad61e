#pragma once

// What tells one run of a machine from the other runs of it: the one list of a run's variant
// parts, in the order every description of a run shows them. The runner's log line and
// result document and the report builder's entries each write these parts in their own words.

#include <string>
#include <vector>

enum class variant_part_kind { bios, ramsize, dipswitch, configuration, device, autosave };

struct variant_part {
    variant_part_kind kind;
    std::string name;   // the switch, configuration or device option; empty for the others
    std::string value;  // the BIOS set, RAM size, switch value or option value
};

using variant_parts = std::vector<variant_part>;

// The parts as the log line and the plain error report show them: " (bios v2)",
// " (ramsize 128)", " (dipswitch Lives value 5)", " (configuration C value V)",
// " (cart game1)", " (autosave)".
std::string plain_variant_text(const variant_parts& parts);
