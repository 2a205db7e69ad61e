#pragma once

// The description of what an emulator run left behind: "dir" and "file" elements with
// sizes and CRCs, and the image data of PNG snapshots and MNG movies.

#include <libxml/tree.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "walk.hpp"

inline constexpr int k_chunk_failed = 0;  // end of an image, or a read failure
inline constexpr int k_chunk_image_data = 1;
inline constexpr int k_chunk_stream_end = 2;

// The walk callback: adds the entry below `current`, the element of the folder being walked,
// and moves `current` into and out of subfolders.
void inspect_output_entry(xmlNode*& current, const directory_entry& entry);

// Adds the description of everything in the folder to the element.
void describe_folder(const std::string& folder, xmlNode* element);

// Scans forward from a chunk boundary to the next image-data chunk.
int next_image_chunk(std::FILE* file, std::uint32_t& length, std::uint32_t& checksum);
