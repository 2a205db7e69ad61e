/*
 * Checks how a run's output folder is turned into XML, with PNG and MNG files put together byte by
 * byte. Small builders make chunks with correct checksums, and tests cut, swap or mislabel them to
 * reach one error at a time. The fixture writes such files into a fresh folder, walks it with the
 * code under test, and hands back both the XML and the messages printed. Tests compare the two
 * together, since damage has to be reported and still leave a usable description.
 */
#include "runner/run/inspect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "common/console.hpp"
#include "common/xml.hpp"
#include "images.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

// Most significant byte first, as PNG and MNG store their numbers: 320 becomes 00 00 01 40. The
// casts keep the low eight bits of each shifted value.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A chunk is its length, a four-letter type, the data and a CRC. The length counts the data alone,
// while the CRC covers type and data. A length_override writes a false length without touching the
// rest; 0 means "use the true one", so a false length of zero cannot be asked for.
std::string chunk(const char* type, const std::string& data, std::uint32_t length_override = 0) {
    const std::string body = std::string(type, 4) + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(length_override != 0 ? length_override : static_cast<std::uint32_t>(data.size())) +
           body + be32(crc);
}

// The two signatures differ in their first two bytes only, so a file of one kind under the other's
// name is told apart right at the start.
const std::string k_png_sig("\x89PNG\r\n\x1a\n", 8);
const std::string k_mng_sig("\x8aMNG\r\n\x1a\n", 8);

// Width, height and five zero bytes make the 13 data bytes of a PNG header. The same shape serves
// as the MNG header here, because the tests look at nothing in it beyond the two sizes.
std::string image(const std::string& header_type, std::uint32_t w, std::uint32_t h) {
    return chunk(header_type.c_str(), be32(w) + be32(h) + std::string(5, '\0'));
}

// The checksum value of a chunk as the result document shows it: its stored bytes
// taken little-endian.
std::string shown_checksum(const std::string& chunk_bytes) {
    const std::string stored = chunk_bytes.substr(chunk_bytes.size() - 4);
    char text[16];
    // Stored bytes 01 02 03 04 come out as "4030201", without a leading zero. The casts through
    // unsigned char matter for bytes from 0x80 up, which would otherwise be sign-extended and set
    // all the higher bits.
    std::snprintf(text, sizeof text, "%x",
                  static_cast<unsigned>(static_cast<unsigned char>(stored[0])) |
                      static_cast<unsigned>(static_cast<unsigned char>(stored[1])) << 8 |
                      static_cast<unsigned>(static_cast<unsigned char>(stored[2])) << 16 |
                      static_cast<unsigned>(static_cast<unsigned char>(stored[3])) << 24);
    return text;
}

}  // namespace

class InspectTest : public ::testing::Test {
  protected:
    // The description of the folder, as the children of a "result" element.
    std::string describe(std::string* out = nullptr) {
        xml_doc doc(xmlNewDoc(to_xml("1.0")));
        xmlNode* result = xmlNewNode(nullptr, to_xml("result"));
        xmlDocSetRootElement(doc.get(), result);
        xmlNode* current = result;
        // The messages are collected during the walk and printed after it, and both happen inside
        // the capture so that the printed text is complete. The callback shares "current", which
        // moves down into a folder's element and back up as entries arrive.
        const std::string printed = capture_stdout([&] {
            notes said;
            parse_directory(dir / "run", walk_depth::whole_tree, [&](const directory_entry& e) {
                inspect_output_entry(current, e, said);
            });
            console::lines(said);
        });
        // The text is replaced, not appended to, so a test can pass the same string to one call
        // after another.
        if (out != nullptr) {
            *out = printed;
        }
        // After the walk every folder opened must have been closed again. This is checked in each
        // call, so every test here also covers it, whatever its files are.
        EXPECT_EQ(current, result);
        xml_buffer buffer(xmlBufferCreate());
        // Each top-level entry goes on a line of its own, while nested entries stay on the line of
        // their folder. An empty run folder gives an empty text.
        for (xmlNode* child = result->children; child != nullptr; child = child->next) {
            xmlNodeDump(buffer.get(), doc.get(), child, 0, 0);
            xmlBufferCCat(buffer.get(), "\n");
        }
        return from_xml(xmlBufferContent(buffer.get()));
    }
    void file(const std::string& name, const std::string& content) {
        write_file(dir / ("run/" + name), content);
    }
    void SetUp() override { make_dirs(dir / "run"); }

    scoped_temp_dir dir;
};

TEST_F(InspectTest, FoldersAndPlainFiles) {
    make_dirs(dir / "run/empty");
    make_dirs(dir / "run/a/b");
    file("a/b/x.txt", "abc");
    file("SHOT.PNG", "");
    // The order is fixed and goes by byte value, so the upper-case name comes before "a". An empty
    // file has a CRC of 0, and 352441c2 is the CRC-32 of "abc".
    EXPECT_EQ(describe(),
              "<file name=\"SHOT.PNG\" size=\"0\" crc=\"0\"/>\n"
              "<dir name=\"a\"><dir name=\"b\"><file name=\"x.txt\" size=\"3\" "
              "crc=\"352441c2\"/></dir></dir>\n"
              "<dir name=\"empty\"/>\n");
}

TEST_F(InspectTest, PngSnapshots) {
    const std::string data = "compressed-data";
    const std::string idat = chunk("IDAT", data);
    // The name has ".png" in the middle and is inspected all the same. The text chunk has to be
    // passed over, and of the two image-data chunks the first one counts: "compressed-data" is the
    // 15 in png_size.
    file("shot.png.bak", k_png_sig + image("IHDR", 320, 240) + chunk("tEXt", "x") + idat +
                             chunk("IDAT", "more") + chunk("IEND", ""));
    // The comparison starts at png_width, which leaves out the size and checksum of the file as a
    // whole.
    EXPECT_EQ(describe().substr(describe().find(" png_width")),
              " png_width=\"320\" png_height=\"240\" png_size=\"15\" png_crc=\"" +
                  shown_checksum(idat) + "\"/>\n");
}

TEST_F(InspectTest, RealFilesFromTheStandIn) {
    file("0000.png", make_png(32, 24, 7));
    file("movie.mng", make_mng(16, 8, 3, 1));
    file("both.png.mng", make_mng(16, 8, 1, 1));
    std::string out;
    const std::string text = describe(&out);
    EXPECT_NE(text.find("png_width=\"32\" png_height=\"24\""), std::string::npos);
    EXPECT_NE(text.find("width=\"16\" height=\"8\" frames=\"3\"><frame number=\"1\""),
              std::string::npos);
    EXPECT_NE(text.find("<frame number=\"3\""), std::string::npos);
    // A name with both endings is looked at as a PNG only.
    EXPECT_EQ(out, "contains no PNG signature: " + (dir / "run/both.png.mng") + "\n");
}

TEST_F(InspectTest, PngErrors) {
    // The contents get further step by step: signature, chunk size, chunk name, width, height,
    // image data, checksum. A failed read gives two messages, the step and then the part that was
    // wanted; meeting the end chunk is no failed read, so that case has just the second.
    struct {
        std::string content;
        std::string message;  // %s is the path
    } cases[] = {
        {"", "could not read signature: %s\n"},
        {"\x89PNG", "could not read signature: %s\n"},
        {k_mng_sig + image("MHDR", 1, 1), "contains no PNG signature: %s\n"},
        {k_png_sig, "could not read chunk size\nerror getting IHDR data: %s\n"},
        {k_png_sig + be32(13), "could not read chunk name\nerror getting IHDR data: %s\n"},
        {k_png_sig + image("IHDX", 1, 1),
         "could not find IHDR chunk\nerror getting IHDR data: %s\n"},
        {k_png_sig + be32(13) + "IHDR" + "\0\0",
         "could not read IHDR chunk width\nerror getting IHDR data: %s\n"},
        {k_png_sig + be32(13) + "IHDR" + std::string(6, '\0'),
         "could not read IHDR chunk height\nerror getting IHDR data: %s\n"},
        {k_png_sig + image("IHDR", 1, 1),
         "could not read chunk size\nerror getting IDAT data: %s\n"},
        {k_png_sig + image("IHDR", 1, 1) + chunk("IEND", ""), "error getting IDAT data: %s\n"},
        {k_png_sig + image("IHDR", 1, 1) + be32(4) + "IDAT" + "abcd",
         "could not read IDAT chunk CRC\nerror getting IDAT data: %s\n"},
    };
    for (const auto& c : cases) {
        file("x.png", c.content);
        std::string out;
        const std::string text = describe(&out);
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, dir / "run/x.png");
        EXPECT_EQ(out, expected) << c.message;
        // Nothing half-done may remain. In the last three cases the header was complete, and still
        // no image attribute is written.
        EXPECT_EQ(text.find("png_"), std::string::npos);
    }
    // A movie's end in a still image: the size is known, the image data is not.
    file("x.png", k_png_sig + image("IHDR", 5, 6) + chunk("MEND", ""));
    std::string out;
    const std::string text = describe(&out);
    EXPECT_EQ(out, "error getting IDAT data: " + (dir / "run/x.png") + "\n");
    EXPECT_NE(text.find("png_width=\"5\" png_height=\"6\"/>"), std::string::npos);
}

TEST_F(InspectTest, MngFramesAndErrors) {
    const std::string frame1 = chunk("IDAT", "one");
    const std::string frame2 = chunk("IDAT", "second");
    const std::string header = k_mng_sig + image("MHDR", 640, 480);
    file("m.mng", header + chunk("MEND", ""));
    std::string out;
    EXPECT_NE(describe(&out).find("width=\"640\" height=\"480\" frames=\"0\"/>"),
              std::string::npos);
    EXPECT_EQ(out, "");

    // Two images with one image-data chunk each, then an image with two.
    file("m.mng", header + image("IHDR", 1, 1) + frame1 + chunk("IEND", "") + image("IHDR", 1, 1) +
                      frame2 + chunk("IEND", "") + image("IHDR", 1, 1) + frame1 + frame2 +
                      chunk("IEND", "") + chunk("MEND", ""));
    const std::string text = describe(&out);
    EXPECT_NE(text.find("frames=\"3\"><frame number=\"1\" size=\"3\" crc=\"" +
                        shown_checksum(frame1) + "\"/><frame number=\"2\" size=\"6\" crc=\"" +
                        shown_checksum(frame2) + "\"/><frame number=\"3\" size=\"3\""),
              std::string::npos)
        << text;
    // The third image has a second data chunk where its end was expected. That stops the reading
    // with a message, but the frame is kept with the size of its first chunk, 3 bytes.
    EXPECT_EQ(out, "unexpected error parsing MNG '" + (dir / "run/m.mng") + "'\n");

    file("m.mng", "");
    // Even an unreadable movie gets its frames attribute, with a count of 0.
    EXPECT_NE(describe(&out).find("crc=\"0\" frames=\"0\"/>"), std::string::npos);
    EXPECT_EQ(out, "could not read signature: " + (dir / "run/m.mng") + "\n");
    file("m.mng", k_png_sig + "rest");
    describe(&out);
    EXPECT_EQ(out, "contains no MNG signature: " + (dir / "run/m.mng") + "\n");
    file("m.mng", k_mng_sig + image("IHDR", 1, 1));
    describe(&out);
    EXPECT_EQ(out, "could not find MHDR chunk\ncould not get MHDR data from '" +
                       (dir / "run/m.mng") + "'\n");
}

TEST_F(InspectTest, DamagedFilesNeverCrashLoopOrGoBack) {
    const std::string png = make_png(8, 8, 3);
    const std::string mng = make_mng(8, 8, 2, 3);
    // Cut anywhere.
    for (std::size_t cut = 0; cut <= png.size(); ++cut) {
        file("cut.png", png.substr(0, cut));
        std::string out;
        const std::string text = describe(&out);
        // The end chunk is the last 12 bytes: length, name and checksum of four bytes each, with
        // no data. Once the cut leaves all that precedes it, the image data is complete and
        // png_size must appear; one byte less and it must not.
        EXPECT_EQ(text.find("png_size") != std::string::npos, cut >= png.size() - 12) << cut;
    }
    for (std::size_t cut = 0; cut <= mng.size(); ++cut) {
        file("cut.mng", mng.substr(0, cut));
        std::string out;
        const std::string text = describe(&out);
        EXPECT_NE(text.find("frames=\""), std::string::npos) << cut;
        // The end chunk's checksum is passed over, not read: a cut there goes unnoticed.
        EXPECT_EQ(out.empty(), cut >= mng.size() - 4) << cut << out;
    }
    // The cut files are removed because describe() covers the whole folder, and their messages and
    // frame counts would mix with those of the next files.
    std::remove((dir / "run/cut.png").c_str());
    std::remove((dir / "run/cut.mng").c_str());
    // Lengths of 2^31 and more, and a header shorter than its two numbers.
    const std::string huge_cases[] = {
        k_png_sig + image("IHDR", 1, 1) + be32(0x80000000u) + "tEXt" + "xx" + chunk("IDAT", "d"),
        k_png_sig + image("IHDR", 1, 1) + be32(0xffffffffu) + "IDAT",
        k_png_sig + chunk("IHDR", "", 0x80000000u) + chunk("IDAT", "d"),
        k_png_sig + be32(2) + "IHDR" + be32(1) + be32(1) + chunk("IDAT", "d") + chunk("IEND", ""),
    };
    // No particular text is expected here. The point is that describe() returns at all: as a
    // signed 32-bit number 0x80000000 is negative, and skipping by it would move backwards in the
    // file and could loop for ever.
    for (const std::string& content : huge_cases) {
        file("h.png", content);
        std::string out;
        describe(&out);
        SUCCEED() << out;
    }
    std::remove((dir / "run/h.png").c_str());
    // Read as signed, 0xfffffff0 is -16, which would lead from the end of the chunk's name to a
    // point before its own length field. Taken as the large number it is, it lies beyond the end
    // of the file, so the checksum cannot be read and no frame is counted.
    file("h.mng",
         k_mng_sig + image("MHDR", 1, 1) + be32(0xfffffff0u) + "IDAT" + "abcd" + chunk("MEND", ""));
    std::string out;
    EXPECT_NE(describe(&out).find("frames=\"0\""), std::string::npos);
    EXPECT_EQ(out, "could not read IDAT chunk CRC\nunexpected error parsing MNG '" +
                       (dir / "run/h.mng") + "'\n");
}

TEST_F(InspectTest, LargeSizesAreWrittenInFull) {
    // A sparse file: 5 GiB of size, almost no disk.
    const std::string path = dir / "run/big.avi";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Writing one byte at offset 5368709119 gives a size of 5368709120. That is above 2^32, and a
    // size cut to 32 bits would show as 1073741824. The LL suffix keeps the product itself from
    // overflowing an int.
    ASSERT_EQ(fseeko(f, 5LL * 1024 * 1024 * 1024 - 1, SEEK_SET), 0);
    std::fputc('x', f);
    std::fclose(f);
    // The CRC pass reads all of it; what matters here is the size.
    EXPECT_NE(describe().find("size=\"5368709120\""), std::string::npos);
}

TEST_F(InspectTest, PipesAndDevicesAreNotRead) {
    ASSERT_EQ(mkfifo((dir / "run/pipe.png").c_str(), 0644), 0);
    // /dev/zero never ends, so a checksum over it would never finish, and the pipe has no writer
    // to let an open go through. Their endings would send both to the image readers too, yet each
    // gives one message and an entry with zeros.
    ASSERT_EQ(symlink("/dev/zero", (dir / "run/zero.mng").c_str()), 0);
    file("real.txt", "abc");
    std::string out;
    const std::string text = describe(&out);
    EXPECT_EQ(out, "could not open " + (dir / "run/pipe.png") + "\ncould not open " +
                       (dir / "run/zero.mng") + "\n");
    EXPECT_NE(text.find("<file name=\"pipe.png\" size=\"0\" crc=\"0\"/>"), std::string::npos);
    EXPECT_NE(text.find("<file name=\"zero.mng\" size=\"0\" crc=\"0\" frames=\"0\"/>"),
              std::string::npos);
    // The ordinary file beside them is still read and gets its checksum.
    EXPECT_NE(text.find("crc=\"352441c2\""), std::string::npos);
}
