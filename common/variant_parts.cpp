/*
 * Turns a list of variant parts into three texts: a plain one in parentheses, a spelled one for
 * readers and a compact stored one. The plain and the stored text can be read back, the spelled
 * one cannot. The two readers treat bad input differently: parts_from_stored skips a malformed
 * part and keeps the rest, while parts_from_plain gives up on the whole text. parts_from_plain
 * also calls plain_variant_text to check its result, so a change to the plain wording has to be
 * made in both.
 */
#include "common/variant_parts.hpp"

#include <algorithm>

std::string plain_variant_text(const variant_parts& parts) {
    std::string text;
    for (const variant_part& part : parts) {
        // Each item brings its own leading blank and parentheses, so two neighbours meet as ") (",
        // the mark at which parts_from_plain splits.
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

std::string spelled_variant_text(const variant_parts& parts) {
    std::string text;
    for (const variant_part& part : parts) {
        std::string item;
        switch (part.kind) {
            case variant_part_kind::bios:
                item = "BIOS " + part.value;
                break;
            case variant_part_kind::ramsize:
                item = "RAM size " + part.value;
                break;
            case variant_part_kind::dipswitch:
                item = "DIP switch " + part.name + " = " + part.value;
                break;
            case variant_part_kind::configuration:
                item = "configuration " + part.name + " = " + part.value;
                break;
            case variant_part_kind::device:
                item = "device " + part.name + " " + part.value;
                break;
            case variant_part_kind::autosave:
                item = "save state";
                break;
        }
        // The separator goes before every item but the first, so none is left at the end.
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

namespace {

constexpr char k_field_mark = '\x1f';
constexpr char k_part_mark = '\x1e';
// Indexed by the value of variant_part_kind, so the letters must stay in the order of the
// enumerators. Changing a letter or its place changes what text stored earlier reads back as.
constexpr std::string_view k_kind_letters = "brdcva";

}  // namespace

std::string stored_variant_parts(const variant_parts& parts) {
    std::string stored;
    for (const variant_part& part : parts) {
        if (!stored.empty()) {
            stored += k_part_mark;
        }
        // A bios part with value v2 becomes "b", the field mark, "v2": the field mark is written
        // even when the name is empty, since the reader needs it.
        stored += k_kind_letters[static_cast<std::size_t>(part.kind)];
        stored += part.name;
        stored += k_field_mark;
        stored += part.value;
    }
    return stored;
}

variant_parts parts_from_stored(std::string_view stored) {
    variant_parts parts;
    while (!stored.empty()) {
        // The last part has no mark after it; find then gives npos, which min turns into the rest
        // of the text.
        const std::size_t end = std::min(stored.find(k_part_mark), stored.size());
        const std::string_view part = stored.substr(0, end);
        const std::size_t kind = k_kind_letters.find(part.substr(0, 1));
        const std::size_t field = part.find(k_field_mark);
        // The empty check is needed because searching for an empty string finds it at 0, which
        // would pass as bios. A known letter in front also means field is at least 1, so field - 1
        // below cannot wrap.
        if (!part.empty() && kind != std::string_view::npos && field != std::string_view::npos) {
            parts.push_back({static_cast<variant_part_kind>(kind),
                             std::string(part.substr(1, field - 1)),
                             std::string(part.substr(field + 1))});
        }
        // Drops the part with its mark; after the last part there is no mark to drop, hence the
        // min.
        stored.remove_prefix(std::min(end + 1, stored.size()));
    }
    return parts;
}

std::optional<variant_parts> parts_from_plain(std::string_view text) {
    variant_parts parts;
    if (text.empty()) {
        // Empty text is a valid list of no parts, unlike the nullopt given for text that cannot be
        // read.
        return parts;
    }
    if (text.size() < 4 || text.substr(0, 2) != " (" || text.back() != ')') {
        return std::nullopt;
    }
    // The items between " (" and ")", set apart by ") (".
    const std::string_view inner = text.substr(2, text.size() - 3);
    // After the last item, at becomes inner.size() + 3, which ends the loop.
    for (std::size_t at = 0; at <= inner.size();) {
        std::size_t end = inner.find(") (", at);
        end = end == std::string_view::npos ? inner.size() : end;
        const std::string_view item = inner.substr(at, end - at);
        at = end + 3;
        const auto after = [&item](std::string_view word) {
            return item.substr(0, word.size()) == word ? std::optional(item.substr(word.size()))
                                                       : std::nullopt;
        };
        const auto named = [](std::string_view rest, variant_part_kind kind) {
            const std::size_t value = rest.find(" value ");
            // Without " value " the whole rest is the name and the value is empty; the comparison
            // at the end then refuses the text. The 7 is the length of " value ".
            return variant_part{kind, std::string(rest.substr(0, value)),
                                value == std::string_view::npos
                                    ? std::string()
                                    : std::string(rest.substr(value + 7))};
        };
        if (item == "autosave") {
            parts.push_back({variant_part_kind::autosave, "", ""});
        } else if (const auto bios = after("bios ")) {
            parts.push_back({variant_part_kind::bios, "", std::string(*bios)});
        } else if (const auto ramsize = after("ramsize ")) {
            parts.push_back({variant_part_kind::ramsize, "", std::string(*ramsize)});
        } else if (const auto dip = after("dipswitch ")) {
            parts.push_back(named(*dip, variant_part_kind::dipswitch));
        } else if (const auto configuration = after("configuration ")) {
            parts.push_back(named(*configuration, variant_part_kind::configuration));
        } else {
            // The device option's own name leads its item, with no fixed word to know it by, so
            // this case must come last. It splits at the first blank: "cart game1" gives name
            // cart, value game1.
            const std::size_t blank = item.find(' ');
            parts.push_back({variant_part_kind::device, std::string(item.substr(0, blank)),
                             blank == std::string_view::npos
                                 ? std::string()
                                 : std::string(item.substr(blank + 1))});
        }
    }
    // The loop accepts any item, so this is where malformed ones are caught: " (foo)" is read as a
    // device with no value, which would be written " (foo )", and so gives none.
    if (plain_variant_text(parts) != text) {
        return std::nullopt;
    }
    return parts;
}
