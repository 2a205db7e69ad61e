#pragma once

// Whole-file reading, copying, CRC-32 and folder creation.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Reads the whole file. 0 with the bytes stored in `buffer`; -1 after a message.
// Embedded zero bytes are kept.
int read_file(const std::string& path, std::optional<std::string>& buffer);

// Reads at most `count` bytes from `offset` on into `buffer`; 0, or -1 after a message.
int read_file_range(const std::string& path, std::int64_t offset, std::size_t count,
                    std::string& buffer);

// 0 when the target is a complete copy; -1 after a message, with no target left behind
// when the copy broke off.
int copy_file(const std::string& source, const std::string& target);

// Stores the CRC-32 of the whole file in `crc`; leaves it unchanged when the file cannot
// be opened.
void crc_file(const std::string& path, std::uint32_t& crc);
// The same for an open file, read from where it stands to its end.
void crc_stream(std::FILE* file, std::uint32_t& crc);

// 0 when the folder was made; non-zero when it was not (also when it exists already).
int create_folder(const std::string& path);
