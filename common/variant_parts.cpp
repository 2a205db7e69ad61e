#include "variant_parts.hpp"

std::string plain_variant_text(const variant_parts& parts) {
    std::string text;
    for (const variant_part& part : parts) {
        switch (part.kind) {
            case variant_part_kind::bios:
                text += " (bios " + part.value + ")";
                break;
            case variant_part_kind::ramsize:
                text += " (ramsize " + part.value + ")";
                break;
            case variant_part_kind::dipswitch:
                text += " (dipswitch " + part.name + " value " + part.value + ")";
                break;
            case variant_part_kind::configuration:
                text += " (configuration " + part.name + " value " + part.value + ")";
                break;
            case variant_part_kind::device:
                text += " (" + part.name + " " + part.value + ")";
                break;
            case variant_part_kind::autosave:
                text += " (autosave)";
                break;
        }
    }
    return text;
}
