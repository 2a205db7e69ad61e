#include "runner/run/inspect.hpp"

#include <sys/types.h>

#include <cstring>
#include <string>
#include <utility>

#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/xml.hpp"
#include "common/xml_text.hpp"
#include "results/result_schema.hpp"

namespace {

const unsigned char k_png_signature[8] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
const unsigned char k_mng_signature[8] = {0x8a, 0x4d, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};

bool read_bytes(std::FILE* file, unsigned char* bytes, std::size_t count) {
    return std::fread(bytes, 1, count, file) == count;
}

enum class byte_order { big, little };

// Four bytes as a number. Lengths and sizes are big-endian as the standards store them; a
// chunk checksum is taken little-endian, the form the reports compare.
bool read_u32(std::FILE* file, std::uint32_t& value, byte_order order = byte_order::big) {
    unsigned char b[4];
    if (!read_bytes(file, b, 4)) {
        return false;
    }
    if (order == byte_order::little) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
    value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
            b[3];
    return true;
}

// Seeks forward only: every length is unsigned, so a damaged file cannot send the scan
// back to a place it has read already.
void skip(std::FILE* file, std::uint64_t count) {
    if (count > 0) {
        fseeko(file, static_cast<off_t>(count), SEEK_CUR);
    }
}

// The length and type that begin every chunk.
struct chunk_start {
    std::uint32_t length = 0;
    unsigned char type[4] = {};
};

expected<chunk_start> read_chunk_start(std::FILE* file) {
    chunk_start start;
    if (!read_u32(file, start.length)) {
        return fail("could not read chunk size");
    }
    if (!read_bytes(file, start.type, 4)) {
        return fail("could not read chunk name");
    }
    return start;
}

// What the scan for the next image-data chunk met first.
enum class chunk_found {
    none,        // the end of an image
    image_data,  // its length and checksum are given
    stream_end,  // the end of a movie
};

struct image_chunk {
    chunk_found found = chunk_found::none;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
};

// Scans forward from a chunk boundary to the next image-data chunk; a failure when a read
// failed on the way.
expected<image_chunk> next_image_chunk(std::FILE* file) {
    for (;;) {
        const expected<chunk_start> start = read_chunk_start(file);
        if (!start) {
            return start.failed();
        }
        if (std::memcmp(start->type, "IDAT", 4) == 0) {
            skip(file, start->length);
            image_chunk chunk{chunk_found::image_data, start->length, 0};
            if (!read_u32(file, chunk.checksum, byte_order::little)) {
                return fail("could not read IDAT chunk CRC");
            }
            return chunk;
        }
        skip(file, std::uint64_t{start->length} + 4);
        if (std::memcmp(start->type, "IEND", 4) == 0) {
            return image_chunk{};
        }
        if (std::memcmp(start->type, "MEND", 4) == 0) {
            return image_chunk{chunk_found::stream_end};
        }
    }
}

// The next image-data chunk; a read that failed on the way is said, and ends the image.
image_chunk scan_to_image_chunk(std::FILE* file, notes& said) {
    expected<image_chunk> chunk = next_image_chunk(file);
    if (!chunk) {
        said.push_back(chunk.error());
        return {};
    }
    return *chunk;
}

struct image_header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads the first chunk, which must be of the header type, and leaves the file after it.
expected<image_header> read_header(std::FILE* file, const char* type) {
    const expected<chunk_start> start = read_chunk_start(file);
    if (!start) {
        return start.failed();
    }
    if (std::memcmp(start->type, type, 4) != 0) {
        return fail(std::string("could not find ") + type + " chunk");
    }
    image_header header;
    if (!read_u32(file, header.width)) {
        return fail(std::string("could not read ") + type + " chunk width");
    }
    if (!read_u32(file, header.height)) {
        return fail(std::string("could not read ") + type + " chunk height");
    }
    // A header shorter than its two numbers has nothing left to skip but its checksum.
    skip(file, (start->length > 8 ? start->length - 8 : 0) + std::uint64_t{4});
    return header;
}

enum class signature_check { matched, short_read, other };

signature_check check_signature(std::FILE* file, const unsigned char (&expected)[8]) {
    unsigned char bytes[8];
    if (!read_bytes(file, bytes, 8)) {
        return signature_check::short_read;
    }
    return std::memcmp(bytes, expected, 8) == 0 ? signature_check::matched : signature_check::other;
}

void inspect_png(xmlNode* element, const std::string& path, platform::file_ptr file, notes& said) {
    if (!file) {
        said.push_back("could not open " + path);
        return;
    }
    switch (check_signature(file.get(), k_png_signature)) {
        case signature_check::short_read:
            said.push_back("could not read signature: " + path);
            return;
        case signature_check::other:
            said.push_back("contains no PNG signature: " + path);
            return;
        case signature_check::matched:
            break;
    }
    const expected<image_header> header = read_header(file.get(), "IHDR");
    if (!header) {
        said.push_back(header.error());
        said.push_back("error getting IHDR data: " + path);
        return;
    }
    const image_chunk chunk = scan_to_image_chunk(file.get(), said);
    const chunk_found found = chunk.found;
    file.reset();
    if (found == chunk_found::none) {
        said.push_back("error getting IDAT data: " + path);
        return;
    }
    if (found == chunk_found::stream_end) {
        // A movie's end in a still image: the size is known, the image data is not.
        said.push_back("error getting IDAT data: " + path);
    }
    set_number_attribute(element, result_schema::k_png_width, header->width);
    set_number_attribute(element, result_schema::k_png_height, header->height);
    if (found == chunk_found::image_data) {
        set_number_attribute(element, result_schema::k_png_size, chunk.length);
        set_number_attribute(element, result_schema::k_png_crc, chunk.checksum, number_form::hex);
    }
}

void inspect_mng(xmlNode* element, const std::string& path, platform::file_ptr file, notes& said) {
    int frames = 0;
    if (!file) {
        said.push_back("could not open " + path);
    } else {
        const signature_check signature = check_signature(file.get(), k_mng_signature);
        expected<image_header> header = fail("");
        if (signature == signature_check::short_read) {
            said.push_back("could not read signature: " + path);
        } else if (signature == signature_check::other) {
            said.push_back("contains no MNG signature: " + path);
        } else if (header = read_header(file.get(), "MHDR"); !header) {
            said.push_back(header.error());
            said.push_back("could not get MHDR data from '" + path + "'");
        } else {
            set_number_attribute(element, result_schema::k_width, header->width);
            set_number_attribute(element, result_schema::k_height, header->height);
            for (;;) {
                const image_chunk chunk = scan_to_image_chunk(file.get(), said);
                if (chunk.found == chunk_found::stream_end) {
                    break;
                }
                if (chunk.found == chunk_found::none) {
                    said.push_back("unexpected error parsing MNG '" + path + "'");
                    break;
                }
                ++frames;
                xmlNode* frame =
                    xmlNewChild(element, nullptr, to_xml(result_schema::k_frame), nullptr);
                set_number_attribute(frame, result_schema::k_number, frames);
                set_number_attribute(frame, result_schema::k_size, chunk.length);
                set_number_attribute(frame, result_schema::k_crc, chunk.checksum, number_form::hex);
                // Passes over the rest of this image, up to its end chunk; what it meets
                // shows at the next frame.
                static_cast<void>(scan_to_image_chunk(file.get(), said));
            }
        }
    }
    file.reset();
    set_number_attribute(element, result_schema::k_frames, frames);
}

}  // namespace

void inspect_output_entry(xmlNode*& current, const directory_entry& entry, notes& said) {
    switch (entry.kind) {
        case walk_folder: {
            xmlNode* dir = xmlNewChild(current, nullptr, to_xml(result_schema::k_dir), nullptr);
            xmlNewProp(dir, to_xml(result_schema::k_name), to_xml(to_xml_text(entry.name)));
            current = dir;
            break;
        }
        case walk_folder_done:
            current = current->parent;
            break;
        case walk_file: {
            const std::string name(entry.name);
            const std::string path(entry.path);
            xmlNode* file = xmlNewChild(current, nullptr, to_xml(result_schema::k_file), nullptr);
            xmlNewProp(file, to_xml(result_schema::k_name), to_xml(to_xml_text(name)));
            set_number_attribute(file, result_schema::k_size, entry.info->size);
            // Only plain files are read: a pipe or a device the emulator left (or a link to
            // one) could block the runner or never end, so it counts as a file that
            // cannot be opened.
            // The file is reached from its open folder, so no path length limits the depth.
            platform::file_ptr opened;
            if (entry.info->is_regular) {
                opened = platform::open_file_at(entry.folder_fd, name).value_or(nullptr);
            }
            std::uint32_t crc = 0;
            if (opened) {
                // A file that cannot be read whole has no CRC to tell: it is said, and 0.
                if (const expected<std::uint32_t> read = crc_stream(opened.get())) {
                    crc = *read;
                } else {
                    said.push_back("could not read '" + path + "': " + read.error());
                }
                std::rewind(opened.get());
            }
            set_number_attribute(file, result_schema::k_crc, crc, number_form::hex);
            if (name.find(".png") != std::string::npos) {
                inspect_png(file, path, std::move(opened), said);
            } else if (name.find(".mng") != std::string::npos) {
                inspect_mng(file, path, std::move(opened), said);
            }
            break;
        }
        case walk_unreadable:
            said.emplace_back(entry.message);
            break;
        default:
            break;
    }
}

void describe_folder(const std::string& folder, xmlNode* element, notes& said) {
    xmlNode* current = element;
    parse_directory(folder, walk_depth::whole_tree, [&](const directory_entry& entry) {
        inspect_output_entry(current, entry, said);
    });
}
