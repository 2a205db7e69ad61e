// Inspection of one large file against a minimal read-and-CRC loop over the same file,
// both in this process, the page cache warm for both.

#include "runner/run/inspect.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/xml.hpp"

namespace {

// Times one call by the steady clock, which adjustments of the system time can't move; whatever
// the body returns is dropped.
double seconds_of(auto&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Shifts the bytes out most significant first, the order MNG numbers have, so the host's own byte
// order doesn't matter.
void put_u32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::fwrite(b, 1, 4, f);
}

// The length counts the data alone, not the type or the checksum. The last field is a constant,
// not computed from the chunk.
void put_chunk(std::FILE* f, const char* type, const std::vector<char>& data) {
    put_u32(f, static_cast<std::uint32_t>(data.size()));
    std::fwrite(type, 1, 4, f);
    std::fwrite(data.data(), 1, data.size(), f);
    put_u32(f, 0x12345678u);
}

// An MNG movie of `frames` images of 4 MiB of image data each.
void make_movie(const std::string& path, int frames) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite("\x8aMNG\r\n\x1a\n", 1, 8, f);
    put_chunk(f, "MHDR", std::vector<char>(28, 1));
    std::vector<char> data(4 << 20);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Spreads the index over all byte values: index 1 gives 2654435761 >> 13 = 0x4f1bb, of
        // which the cast keeps 0xbb.
        data[i] = static_cast<char>(i * 2654435761u >> 13);
    }
    for (int i = 0; i < frames; ++i) {
        put_chunk(f, "IHDR", std::vector<char>(13, 0));
        put_chunk(f, "IDAT", data);
        put_chunk(f, "IEND", {});
    }
    put_chunk(f, "MEND", {});
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: inspect_file <folder>\n");
        return 2;
    }
    init_runtime();
    const std::string folder = argv[1];
    const std::string path = folder + "/movie.mng";
    // Beside the image data, each frame adds 49 bytes of chunk framing and header, and the file 60
    // more: 12,604 bytes over 1 GiB.
    make_movie(path, 256);  // 1 GiB and a little

    auto baseline = [&] {
        const int fd = open(path.c_str(), O_RDONLY);
        std::vector<unsigned char> block(64 * 1024);
        uLong crc = crc32(0, Z_NULL, 0);
        ssize_t got;
        while ((got = read(fd, block.data(), block.size())) > 0) {
            crc = crc32(crc, block.data(), static_cast<uInt>(got));
        }
        close(fd);
        return crc;
    };
    // Each round builds a new document, which owns the result node and frees it. The whole folder
    // is described, so other files in it would add to this time but not to the baseline's.
    auto inspection = [&] {
        xml_doc doc(xmlNewDoc(to_xml("1.0")));
        xmlNode* result = xmlNewNode(nullptr, to_xml("result"));
        xmlDocSetRootElement(doc.get(), result);
        notes said;
        describe_folder(folder, result, said);
    };
    baseline();  // warms the cache
    double best_baseline = 1e9, best_inspection = 1e9;
    for (int round = 0; round < 3; ++round) {
        // The best of three rounds counts, as other load on the machine can only lengthen a round.
        best_baseline = std::min(best_baseline, seconds_of(baseline));
        best_inspection = std::min(best_inspection, seconds_of(inspection));
    }
    std::printf("%.3f %.3f\n", best_inspection, best_baseline);
    unlink(path.c_str());
    return 0;
}
