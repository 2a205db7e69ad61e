#include "files.hpp"

#include <zlib.h>

#include <cstdio>
#include <vector>

#include "console.hpp"
#include "platform.hpp"

namespace {

// Reads go in large blocks; the results are those of any block size.
constexpr std::size_t k_block_size = 64 * 1024;

}  // namespace

int read_file(const std::string& path, std::optional<std::string>& buffer) {
    platform::file_ptr file = platform::open_file(path, "rb");
    if (!file) {
        console::print("read_file() - could not open file: %s\n", path.c_str());
        return -1;
    }
    std::string content;
    std::vector<char> block(k_block_size);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
        content.append(block.data(), got);
    }
    buffer = std::move(content);
    return 0;
}

int read_file_range(const std::string& path, std::int64_t offset, std::size_t count,
                    std::string& buffer) {
    platform::file_ptr file = platform::open_file(path, "rb");
    if (!file || fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        console::print("read_file() - could not open file: %s\n", path.c_str());
        return -1;
    }
    buffer.resize(count);
    buffer.resize(std::fread(buffer.data(), 1, count, file.get()));
    return 0;
}

int copy_file(const std::string& source, const std::string& target) {
    platform::file_ptr in = platform::open_file(source, "rb");
    if (!in) {
        console::print("copy_file() - could not open file: %s\n", source.c_str());
        return -1;
    }
    platform::file_ptr out = platform::open_file(target, "wb");
    if (!out) {
        console::print("copy_file() - could not create file: %s\n", target.c_str());
        return -1;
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
    if (!written) {
        console::print("copy_file() - could not write to: %s\n", target.c_str());
    } else if (read_failed) {
        console::print("copy_file() - could not read file: %s\n", source.c_str());
    }
    if (!written || read_failed) {
        platform::remove_file(target);
        return -1;
    }
    return 0;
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
