#include "common/files.hpp"

#include <zlib.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "common/platform.hpp"

namespace {

// Reads go in large blocks; the results are those of any block size.
constexpr std::size_t k_block_size = 64 * 1024;

// The words of a file that could not be used ("read_file() - could not open file: x"), then
// on a line of their own the system's: what was tried and why it failed.
failure could_not(const char* what, const std::string& path, const std::string& why) {
    return fail(what + path + "\n" + why);
}

// The system's words for a read of `path` that failed.
std::string read_error(const std::string& path) {
    return "could not read '" + path + "': " + platform::last_error();
}

}  // namespace

expected<std::string> read_file(const std::string& path) {
    auto file = platform::open_file(path, "rb");
    if (!file) {
        return could_not("read_file() - could not open file: ", path, file.error());
    }
    std::string content;
    std::vector<char> block(k_block_size);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file->get())) > 0) {
        content.append(block.data(), got);
    }
    if (std::ferror(file->get()) != 0) {
        return fail("read_file() - could not read file: " + path + "\n" + read_error(path));
    }
    return content;
}

expected<std::string> read_file_range(const std::string& path, std::int64_t offset,
                                      std::size_t count) {
    auto file = platform::open_file(path, "rb");
    if (!file) {
        return could_not("read_file() - could not open file: ", path, file.error());
    }
    if (fseeko(file->get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        return fail("read_file() - could not read file: " + path + "\n" + read_error(path));
    }
    std::string buffer(count, '\0');
    buffer.resize(std::fread(buffer.data(), 1, count, file->get()));
    if (std::ferror(file->get()) != 0) {
        return fail("read_file() - could not read file: " + path + "\n" + read_error(path));
    }
    return buffer;
}

status copy_file(const std::string& source, const std::string& target) {
    auto in = platform::open_file(source, "rb");
    if (!in) {
        return could_not("copy_file() - could not open file: ", source, in.error());
    }
    auto out = platform::open_file(target, "wb");
    if (!out) {
        return could_not("copy_file() - could not create file: ", target, out.error());
    }
    std::vector<char> block(k_block_size);
    std::optional<std::string> write_error;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), in->get());
        if (got == 0) {
            break;
        }
        if (std::fwrite(block.data(), 1, got, out->get()) != got) {
            write_error = platform::last_error();
            break;
        }
    }
    const std::optional<std::string> read_failed =
        std::ferror(in->get()) != 0 ? std::optional(read_error(source)) : std::nullopt;
    // The last buffered block is written on close; a failure there is a short write too.
    if (std::fclose(out->release()) != 0 && !write_error) {
        write_error = platform::last_error();
    }
    if (write_error || read_failed) {
        // What was copied is no copy; it goes whether or not it can.
        (void)platform::remove_file(target);
        return write_error ? could_not("copy_file() - could not write to: ", target,
                                       "could not write '" + target + "': " + *write_error)
                           : could_not("copy_file() - could not read file: ", source, *read_failed);
    }
    return {};
}

status keep_copy(const std::string& source, const std::string& target) {
    const std::string partial = platform::partial_path(target);
    (void)platform::remove_file(partial);
    if (!platform::clone_file(source, partial)) {
        if (status copied = copy_file(source, partial); !copied) {
            return copied;
        }
    }
    const status renamed = platform::rename_path(partial, target);
    if (!renamed) {
        (void)platform::remove_file(partial);  // what is left of it is no copy
    }
    return renamed;
}

expected<std::uint32_t> crc_file(const std::string& path) {
    auto file = platform::open_file(path, "rb");
    if (!file) {
        return could_not("crc_file() - could not open file: ", path, file.error());
    }
    expected<std::uint32_t> crc = crc_stream(file->get());
    if (!crc) {
        return fail("crc_file() - could not read file: " + path + "\n" + read_error(path));
    }
    return crc;
}

expected<std::uint32_t> crc_stream(std::FILE* file) {
    uLong value = ::crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> block(k_block_size);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        value = ::crc32(value, block.data(), static_cast<uInt>(got));
    }
    if (std::ferror(file) != 0) {
        return fail(platform::last_error());
    }
    return static_cast<std::uint32_t>(value);
}

status create_folder(const std::string& path) {
    return platform::make_directory(path);
}
