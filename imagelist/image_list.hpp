#pragma once

#include <libxml/tree.h>

#include "common/command_line.hpp"
#include "common/walk.hpp"

// What add_image_entry needs: the attribute name and the root element to add to.
struct image_list_data {
    const char* type;
    xmlNode* root;
};

void add_image_entry(const image_list_data& data, const directory_entry& entry);

// What quessel is, for its --help and its banner.
extern const program_description k_image_list_program;

// The whole program after its banner; gives its exit status.
int image_list_main(int argc, char** argv);
