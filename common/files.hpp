#pragma once

// Whole-file reading, copying, CRC-32 and folder creation. What fails says why in `err`
// (when given), in the words the programs print; nothing here prints.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// The whole file, embedded zero bytes kept; none when it cannot be opened.
std::optional<std::string> read_file(const std::string& path, std::string* err = nullptr);

// At most `count` bytes from `offset` on; none when the file cannot be opened there.
std::optional<std::string> read_file_range(const std::string& path, std::int64_t offset,
                                           std::size_t count, std::string* err = nullptr);

// True when the target is a complete copy; false when not, with no target left behind when
// the copy broke off.
bool copy_file(const std::string& source, const std::string& target, std::string* err = nullptr);

// Stores the CRC-32 of the whole file in `crc`; leaves it unchanged when the file cannot
// be opened.
void crc_file(const std::string& path, std::uint32_t& crc);
// The same for an open file, read from where it stands to its end.
void crc_stream(std::FILE* file, std::uint32_t& crc);

// 0 when the folder was made; non-zero when it was not (also when it exists already).
int create_folder(const std::string& path);
