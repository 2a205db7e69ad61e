#pragma once

// What tells one run of a machine from the other runs of it: the one list of a run's variant
// parts, in the order every description of a run shows them. The runner's log line and
// result document and the report builder's entries each write these parts in their own words.

#include <optional>
#include <string>
#include <string_view>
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

// The parts spelled out, each in words, for the pages and the history's change table:
// "BIOS v2, RAM size 128, DIP switch Lives = 5, configuration C = V, device cart game1,
// save state"; empty for none.
std::string spelled_variant_text(const variant_parts& parts);

// The parts in the form the results history keeps them, and back: each part its kind's
// letter, its name and its value, the fields and the parts set apart by control
// characters no name holds. What cannot be read back gives no part.
std::string stored_variant_parts(const variant_parts& parts);
variant_parts parts_from_stored(std::string_view stored);

// The parts of a plain variant text; none when the text is not one, or when its names and
// values leave it unclear which parts it holds (what the parts found give as their plain
// text must be the text itself).
std::optional<variant_parts> parts_from_plain(std::string_view text);
