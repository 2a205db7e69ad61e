#include "common/files.hpp"

#include <zlib.h>

#include <cstdio>
#include <vector>

#include "common/platform.hpp"

namespace {

// Reads go in large blocks; the results are those of any block size.
constexpr std::size_t k_block_size = 64 * 1024;

failure could_not(const char* what, const std::string& path) {
    return fail(what + path);
}

}  // namespace

expected<std::string> read_file(const std::string& path) {
    auto file = platform::open_file(path, "rb");
    if (!file) {
        return could_not("read_file() - could not open file: ", path);
    }
    std::string content;
    std::vector<char> block(k_block_size);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file->get())) > 0) {
        content.append(block.data(), got);
    }
    return content;
}

expected<std::string> read_file_range(const std::string& path, std::int64_t offset,
                                      std::size_t count) {
    auto file = platform::open_file(path, "rb");
    if (!file || fseeko(file->get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        return could_not("read_file() - could not open file: ", path);
    }
    std::string buffer(count, '\0');
    buffer.resize(std::fread(buffer.data(), 1, count, file->get()));
    return buffer;
}

status copy_file(const std::string& source, const std::string& target) {
    auto in = platform::open_file(source, "rb");
    if (!in) {
        return could_not("copy_file() - could not open file: ", source);
    }
    auto out = platform::open_file(target, "wb");
    if (!out) {
        return could_not("copy_file() - could not create file: ", target);
    }
    std::vector<char> block(k_block_size);
    bool written = true;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), in->get());
        if (got == 0) {
            break;
        }
        if (std::fwrite(block.data(), 1, got, out->get()) != got) {
            written = false;
            break;
        }
    }
    const bool read_failed = std::ferror(in->get()) != 0;
    // The last buffered block is written on close; a failure there is a short write too.
    if (std::fclose(out->release()) != 0) {
        written = false;
    }
    if (!written || read_failed) {
        // What was copied is no copy; it goes whether or not it can.
        (void)platform::remove_file(target);
        return !written ? could_not("copy_file() - could not write to: ", target)
                        : could_not("copy_file() - could not read file: ", source);
    }
    return {};
}

status link_or_copy(const std::string& source, const std::string& target) {
    const std::string partial = platform::partial_path(target);
    (void)platform::remove_file(partial);
    if (!platform::link_path(source, partial)) {
        if (status copied = copy_file(source, partial); !copied) {
            return copied;
        }
    }
    const status renamed = platform::rename_path(partial, target);
    // A rename onto another name of the same file leaves both names: the partial one goes
    // all the same.
    (void)platform::remove_file(partial);
    return renamed;
}

expected<std::uint32_t> crc_file(const std::string& path) {
    auto file = platform::open_file(path, "rb");
    if (!file) {
        return could_not("crc_file() - could not open file: ", path);
    }
    return crc_stream(file->get());
}

std::uint32_t crc_stream(std::FILE* file) {
    uLong value = ::crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> block(k_block_size);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        value = ::crc32(value, block.data(), static_cast<uInt>(got));
    }
    return static_cast<std::uint32_t>(value);
}

status create_folder(const std::string& path) {
    return platform::make_directory(path);
}
