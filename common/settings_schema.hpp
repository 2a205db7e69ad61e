#pragma once

// A program's settings schema: each setting once, with its name, the member of the program's
// settings record it sets (whose type is the setting's type and whose initial value is its
// default), the range of a whole number read strictly, what it is for (its role, the
// program's own), and its words in the manual page. The settings file is read through the
// schema once into the typed record; the settings table of the reader, the journal's and the
// bisect step's settings, `--help` and the manual page are all made from it.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/config.hpp"
#include "common/expected.hpp"
#include "common/notes.hpp"

// A whole number that the file must give as decimal digits, from `least` to `most`; `unit`
// says what it counts, in the words of the refusal ("passes").
struct whole_range {
    int least;
    int most;
    const char* unit;
};

// "unknown setting 'use_bois' in section 'global' of 'vantrel.xml' (did you mean
// 'use_bios'?)", the question left out when no name is near.
std::string unknown_setting_words(const std::string& name, const std::string& section,
                                  const std::string& path, const std::vector<std::string>& names);
// The name of `names` nearest to `name`, when one is near enough to be a slip of the keys: a
// letter or two missing, added, changed or swapped.
std::optional<std::string> nearest_name(const std::string& name,
                                        const std::vector<std::string>& names);
// The first sentence of a setting's manual words, with the page's mark-up taken out.
std::string help_sentence(const std::string& manual);
// The words in lines of at most `width` columns, each after the first indented by `indent`
// blanks; the first begins at that column too.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width);

template <typename S>
struct setting {
    using member_type = std::variant<int S::*, flag S::*, growable_string S::*>;

    const char* name;
    member_type member;
    unsigned roles;  // the program's roles, as bits
    // What it does, in the manual page's mark-up; its first sentence is its line in --help.
    const char* manual;
    // An integer read strictly as a whole number in a range, not as atoi reads it.
    std::optional<whole_range> whole = std::nullopt;
    // The default in words, where it is no value of the record's ("the last name of
    // xml_folder").
    const char* default_words = nullptr;

    bool has(unsigned role) const { return (roles & role) != 0; }
};

template <typename S>
using settings_schema = std::span<const setting<S>>;

// The type of a setting in the words of the manual page and --help.
template <typename S>
const char* type_words(const setting<S>& row) {
    if (row.whole) {
        return "number";
    }
    switch (row.member.index()) {
        case 0:
            return "integer";
        case 1:
            return "flag";
        default:
            return "text";
    }
}

// The value of a setting as the settings file writes it; none for a text that is absent.
template <typename S>
std::optional<std::string> value_text(const setting<S>& row, const S& values) {
    if (const auto* number = std::get_if<int S::*>(&row.member)) {
        return std::to_string(values.**number);
    }
    if (const auto* on = std::get_if<flag S::*>(&row.member)) {
        return std::to_string((values.**on).value);
    }
    return values.*std::get<growable_string S::*>(row.member);
}

// The settings read from a file through the schema: the record, and for each setting read
// strictly whose text was refused, why (by the schema's order).
template <typename S>
struct settings_read {
    S values;
    std::vector<std::string> refused;  // one per schema row; empty where nothing was refused

    // The first refusal of the rows that have any of the roles; done when there is none.
    status first_refusal(settings_schema<S> schema, unsigned roles) const {
        for (std::size_t i = 0; i < schema.size(); ++i) {
            if ((schema[i].roles & roles) != 0 && !refused[i].empty()) {
                return fail(refused[i]);
            }
        }
        return {};
    }
};

// The reader's table bound to the record's members, in the schema's order; a strict row
// writes its refusal into `refused` (as long as the schema).
template <typename S>
config_table bind_schema(settings_schema<S> schema, S& values, std::vector<std::string>& refused) {
    refused.assign(schema.size(), std::string());
    config_table table;
    table.reserve(schema.size());
    for (std::size_t i = 0; i < schema.size(); ++i) {
        const setting<S>& row = schema[i];
        if (const auto* number = std::get_if<int S::*>(&row.member)) {
            if (row.whole) {
                table.push_back(
                    {row.name, whole_target{&(values.**number), row.whole->least, row.whole->most,
                                            row.whole->unit, &refused[i]}});
            } else {
                table.push_back({row.name, &(values.**number)});
            }
        } else if (const auto* on = std::get_if<flag S::*>(&row.member)) {
            table.push_back({row.name, &(values.**on)});
        } else {
            table.push_back({row.name, &(values.*std::get<growable_string S::*>(row.member))});
        }
    }
    return table;
}

// The names of the schema, in its order.
template <typename S>
std::vector<std::string> setting_names(settings_schema<S> schema) {
    std::vector<std::string> names;
    for (const setting<S>& row : schema) {
        names.emplace_back(row.name);
    }
    return names;
}

// Whether the reading of each section is said ("reading configuration 'global'").
enum class say_sections { yes, no };

// Reads the sections of the file, one after the other, through the schema. Each option that
// no row names is told in `said` with the name it most likely means. A failure when the file
// cannot be read or a section is not there.
template <typename S>
expected<settings_read<S>> read_settings_file(settings_schema<S> schema, const std::string& path,
                                              const char* root_name,
                                              const std::vector<std::string>& sections,
                                              say_sections say, notes& said) {
    expected<config_document> config = load_config(path, root_name, said);
    if (!config) {
        return config.failed();
    }
    settings_read<S> read{S{}, {}};
    const config_table table = bind_schema(schema, read.values, read.refused);
    const std::vector<std::string> names = setting_names(schema);
    for (const std::string& section : sections) {
        if (say == say_sections::yes) {
            said.push_back("reading configuration '" + section + "'");
        }
        if (const status found = read_config(*config, table, section.c_str(), said); !found) {
            return found.failed();
        }
        for (const std::string& unknown : unknown_settings(*config, section.c_str(), names)) {
            said.push_back(unknown_setting_words(unknown, section, path, names));
        }
    }
    return read;
}

// Settings given as NAME=VALUE on the command line, read after the file's sections by the
// same rules; a name no row has is refused with the one it most likely means.
template <typename S>
status read_given_settings(settings_schema<S> schema, const char* root_name,
                           const std::vector<std::string>& given, settings_read<S>& read,
                           notes& said) {
    if (given.empty()) {
        return {};
    }
    const std::vector<std::string> names = setting_names(schema);
    settings_section section{"given", {}};
    for (const std::string& pair : given) {
        const std::size_t equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        if (equals == std::string::npos ||
            std::find(names.begin(), names.end(), name) == names.end()) {
            const std::optional<std::string> meant = nearest_name(name, names);
            return fail("--set " + pair + ": " +
                        (equals == std::string::npos
                             ? std::string("give it as NAME=VALUE")
                             : "no setting '" + name + "'" +
                                   (meant ? ", did you mean '" + *meant + "'?" : std::string())));
        }
        section.options.emplace_back(name, pair.substr(equals + 1));
    }
    expected<config_document> config =
        config_from_text(settings_file_text(root_name, {section}), root_name);
    if (!config) {
        return config.failed();
    }
    std::vector<std::string> refused;
    const config_table table = bind_schema(schema, read.values, refused);
    if (status set = read_config(*config, table, "given", said); !set) {
        return set;
    }
    for (std::size_t i = 0; i < refused.size(); ++i) {
        if (!refused[i].empty()) {
            read.refused[i] = refused[i];
        }
    }
    return {};
}

// The manual page's entry of a setting: ".TP", ".B name", then "(type, default value)" or
// "(number from least to most, default value)" and its words.
template <typename S>
std::string manual_entry(const setting<S>& row) {
    const S defaults{};
    const std::optional<std::string> value = value_text(row, defaults);
    std::string kind = type_words(row);
    if (row.whole) {
        kind +=
            " from " + std::to_string(row.whole->least) + " to " + std::to_string(row.whole->most);
    }
    const std::string shown =
        row.default_words != nullptr
            ? std::string(row.default_words)
            : "default " +
                  (value ? (value->empty() ? std::string("empty") : *value) : std::string("none"));
    return ".TP\n.B " + std::string(row.name) + "\n(" + kind + ", " + shown + ") " + row.manual +
           "\n";
}

// The lines of --help that name the settings: each name, its type and default, and the first
// sentence of its words.
template <typename S>
std::string help_lines(settings_schema<S> schema) {
    const S defaults{};
    std::string out;
    for (const setting<S>& row : schema) {
        const std::optional<std::string> value = value_text(row, defaults);
        constexpr std::size_t k_indent = 26;
        std::string head = "  " + std::string(row.name);
        head.resize(std::max<std::size_t>(head.size() + 1, k_indent), ' ');
        const std::string shown = row.default_words != nullptr ? help_sentence(row.default_words)
                                  : value                      ? (value->empty() ? "empty" : *value)
                                                               : "none";
        out +=
            head +
            wrapped(std::string(type_words(row)) + ", " + shown + ": " + help_sentence(row.manual),
                    head.size(), 100) +
            "\n";
    }
    return out;
}
