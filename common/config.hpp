#pragma once

// The settings file reader: named sections of "option" elements read into a table of
// program variables.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/expected.hpp"
#include "common/notes.hpp"
#include "common/strings.hpp"
#include "common/xml.hpp"

// A setting that is on or off: on when its value is not 0. The value is kept as the settings
// file gave it (read as atoi reads), since the settings listing shows it as it stands.
struct flag {
    int value = 0;

    constexpr flag() = default;
    constexpr flag(int given) : value(given) {}
    constexpr explicit operator bool() const { return value != 0; }
};

// A whole number read strictly: decimal digits only, from `least` to `most`; any other text
// leaves the number as it was and says why in `refused` ("'history_passes' must be a whole
// number of passes from 1 to 1000000, not 'x'"). An empty value leaves it as it was.
struct whole_target {
    int* value;
    int least;
    int most;
    const char* unit;
    std::string* refused;
};

// One row of a settings table: the option's name and the variable it sets, an integer, a
// flag or a text. The kind of the row is the kind of its target, so a row cannot pair a name
// with a variable of the wrong type.
struct config_entry {
    const char* name;
    std::variant<int*, flag*, growable_string*, whole_target> target;
};

using config_table = std::vector<config_entry>;

// A loaded settings file, from load_config until it goes out of scope.
class config_document {
  public:
    explicit config_document(xml_doc doc) : doc_(std::move(doc)) {}
    const xmlNode* root() const { return xmlDocGetRootElement(doc_.get()); }

  private:
    xml_doc doc_;
};

// Reads the settings file; a failure when it does not exist, does not parse or has another
// root element. What the reading says on the way (the file taken) is added to `said`, for
// the program to print before the failure.
expected<config_document> load_config(const std::string& path, const char* root_name, notes& said);
// A settings document given as text, such as settings_file_text writes.
expected<config_document> config_from_text(const std::string& text, const char* root_name);
// Sets the table's variables from the options of one section; a failure when there is no
// such section. Options that are not options are told in `said`.
status read_config(const config_document& config, std::span<const config_entry> table,
                   const char* section, notes& said);
// The value of the section's option of that name (none when it has no value); false when
// the section has no such option.
bool find_option(const xmlNode* section, const char* option, growable_string& value, notes& said);
// The names of the section's options that no row of the table has, each once, in the order
// they stand.
std::vector<std::string> unknown_settings(const config_document& config, const char* section,
                                          const std::vector<std::string>& names);
// The options of one section of a settings file, by name; a value none is an option without
// one.
struct settings_section {
    std::string name;
    std::vector<std::pair<std::string, std::optional<std::string>>> options;
};
// A settings file with the root element of that name and the sections, as the reader reads
// it: every name and value escaped as XML needs, whatever bytes it holds.
std::string settings_file_text(const char* root_name,
                               const std::vector<settings_section>& sections);

// Releases every text the table's variables hold.
void free_config(std::span<const config_entry> table);
