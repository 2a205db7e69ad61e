#pragma once

// The description of what an emulator run left behind: "dir" and "file" elements with
// sizes and CRCs, and the image data of PNG snapshots and MNG movies.

#include <libxml/tree.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/notes.hpp"
#include "common/walk.hpp"

// The walk callback: adds the entry below `current`, the element of the folder being walked,
// and moves `current` into and out of subfolders. What could not be read or made sense of
// is told in `said`.
void inspect_output_entry(xmlNode*& current, const directory_entry& entry, notes& said);

// Adds the description of everything in the folder to the element.
void describe_folder(const std::string& folder, xmlNode* element, notes& said);
