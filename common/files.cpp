#include "files.hpp"

#include <zlib.h>

#include <cstdio>
#include <vector>

#include "platform.hpp"

namespace {

// Reads go in large blocks; the results are those of any block size.
constexpr std::size_t k_block_size = 64 * 1024;

}  // namespace

namespace {

// Stores the reason, when the caller asked for it; false, for returning at once.
bool fail(std::string* err, const char* what, const std::string& path) {
    if (err != nullptr) {
        *err = what + path;
    }
    return false;
}

}  // namespace

std::optional<std::string> read_file(const std::string& path, std::string* err) {
    platform::file_ptr file = platform::open_file(path, "rb");
    if (!file) {
        fail(err, "read_file() - could not open file: ", path);
        return std::nullopt;
    }
    std::string content;
    std::vector<char> block(k_block_size);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
        content.append(block.data(), got);
    }
    return content;
}

std::optional<std::string> read_file_range(const std::string& path, std::int64_t offset,
                                           std::size_t count, std::string* err) {
    platform::file_ptr file = platform::open_file(path, "rb");
    if (!file || fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        fail(err, "read_file() - could not open file: ", path);
        return std::nullopt;
    }
    std::string buffer(count, '\0');
    buffer.resize(std::fread(buffer.data(), 1, count, file.get()));
    return buffer;
}

bool copy_file(const std::string& source, const std::string& target, std::string* err) {
    platform::file_ptr in = platform::open_file(source, "rb");
    if (!in) {
        return fail(err, "copy_file() - could not open file: ", source);
    }
    platform::file_ptr out = platform::open_file(target, "wb");
    if (!out) {
        return fail(err, "copy_file() - could not create file: ", target);
    }
    std::vector<char> block(k_block_size);
    bool written = true;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), in.get());
        if (got == 0) {
            break;
        }
        if (std::fwrite(block.data(), 1, got, out.get()) != got) {
            written = false;
            break;
        }
    }
    const bool read_failed = std::ferror(in.get()) != 0;
    // The last buffered block is written on close; a failure there is a short write too.
    if (std::fclose(out.release()) != 0) {
        written = false;
    }
    if (!written || read_failed) {
        platform::remove_file(target);
        return !written ? fail(err, "copy_file() - could not write to: ", target)
                        : fail(err, "copy_file() - could not read file: ", source);
    }
    return true;
}

void crc_file(const std::string& path, std::uint32_t& crc) {
    platform::file_ptr file = platform::open_file(path, "rb");
    if (file) {
        crc_stream(file.get(), crc);
    }
}

void crc_stream(std::FILE* file, std::uint32_t& crc) {
    uLong value = ::crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> block(k_block_size);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        value = ::crc32(value, block.data(), static_cast<uInt>(got));
    }
    crc = static_cast<std::uint32_t>(value);
}

int create_folder(const std::string& path) {
    return platform::make_directory(path);
}
