#pragma once

// The settings file reader: named sections of "option" elements read into a table of
// program variables.

#include "strings.hpp"

inline constexpr int k_config_integer = 0;
inline constexpr int k_config_text = 1;

// One row of a settings table. An absent name ends the table.
struct config_entry {
    const char* name;
    int type;      // k_config_integer, k_config_text; -1 ends the table
    void* target;  // int* for integers, growable_string* for texts
};

int load_config(const std::string& path, const char* root_name);
int read_config(const config_entry* table, const char* section);
int find_option(const void* section, const char* option, growable_string& value);
void free_config(const config_entry* table);
