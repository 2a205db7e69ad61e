#pragma once

// The description of one test run. Every text and reference in it is borrowed from the
// machine's records or from the option list of a sub-run.

#include <optional>
#include <string>
#include <vector>

#include "common/strings.hpp"
#include "runner/plan/machine_records.hpp"

// One extra emulator option of a run: "-name value".
struct device_option {
    std::optional<std::string> name;
    std::optional<std::string> value;
    std::optional<std::string> interface;
};

// Variant names are at most this long, as the fixed buffer of the format holds.
inline constexpr std::size_t k_max_variant_length = 1023;

struct run_info {
    const std::optional<std::string>* name = nullptr;
    const std::string* sourcefile = nullptr;
    int ramsize = 0;
    const std::string* bios = nullptr;
    const std::vector<device_option>* devices = nullptr;  // none outside sub-runs
    std::string variant;
    int autosave = 0;
    int mandatory = 0;
    const switch_info* dipswitch = nullptr;
    const switch_value* dipvalue = nullptr;
    const switch_info* configuration = nullptr;
    const switch_value* confsetting = nullptr;
};

// An option takes part in a run only with a name and a value, both non-empty.
inline bool takes_part(const device_option& option) {
    return is_set(option.name) && is_set(option.value);
}

// The machine name, and "_" and the variant name when there is one.
std::string run_name(const run_info& run);

// Sets the variant name, cut to the longest name a variant may have.
void set_variant(run_info& run, std::string name);

inline const std::string& text_of(const std::optional<std::string>* text) {
    static const std::string empty;
    return text != nullptr && *text ? **text : empty;
}
inline bool is_set(const std::string* text) {
    return text != nullptr && !text->empty();
}
inline bool is_set(const std::optional<std::string>* text) {
    return text != nullptr && is_set(*text);
}
