#pragma once

#include <libxml/tree.h>

#include "walk.hpp"

// What add_image_entry needs: the attribute name and the root element to add to.
struct image_list_data {
    const char* type;
    xmlNode* root;
};

void add_image_entry(const image_list_data& data, const directory_entry& entry);

// The whole program; gives its exit status.
int image_list_main(int argc, char** argv);
