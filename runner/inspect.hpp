#pragma once

// The description of what an emulator run left behind: "dir" and "file" elements with
// sizes and CRCs, and the image data of PNG snapshots and MNG movies.

#include <cstdint>
#include <cstdio>

#include "walk.hpp"

inline constexpr int k_chunk_failed = 0;  // end of an image, or a read failure
inline constexpr int k_chunk_image_data = 1;
inline constexpr int k_chunk_stream_end = 2;

// The walk callback; `user_data` points at the current element (an xmlNode*).
void inspect_output_entry(const directory_entry& entry);

// Scans forward from a chunk boundary to the next image-data chunk.
int next_image_chunk(std::FILE* file, std::uint32_t& length, std::uint32_t& checksum);
