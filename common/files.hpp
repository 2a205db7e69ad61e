#pragma once

// Whole-file reading, copying, CRC-32 and folder creation. What fails gives its reason, in
// the words the programs print; nothing here prints.

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/expected.hpp"

// The whole file, embedded zero bytes kept.
expected<std::string> read_file(const std::string& path);

// At most `count` bytes from `offset` on.
expected<std::string> read_file_range(const std::string& path, std::int64_t offset,
                                      std::size_t count);

// Done when the target is a complete copy; no target is left behind when the copy broke off.
status copy_file(const std::string& source, const std::string& target);

// A copy of the source under the target's name, which no later write to the source changes:
// a clone where the file system makes one, else a copy. The target is replaced whole or not
// at all.
status keep_copy(const std::string& source, const std::string& target);

// The CRC-32 of the whole file.
expected<std::uint32_t> crc_file(const std::string& path);
// The same for an open file, read from where it stands to its end; a failure, the system's
// reason, when a read fails.
expected<std::uint32_t> crc_stream(std::FILE* file);

// Makes the folder; a failure also when it exists already.
status create_folder(const std::string& path);
