#include "common/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "common/platform.hpp"
#include "test_support.hpp"

using namespace test_support;

class FilesTest : public ::testing::Test {
  protected:
    scoped_temp_dir dir;
};

TEST_F(FilesTest, ReadFileGivesEveryByte) {
    for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 70000u}) {
        std::string content(size, 'a');
        for (std::size_t i = 0; i < size; ++i) {
            content[i] = static_cast<char>(i * 7);
        }
        write_file(dir / "f", content);
        const expected<std::string> buffer = read_file(dir / "f");
        ASSERT_TRUE(buffer.has_value());
        EXPECT_EQ(*buffer, content) << size;
    }
}

TEST_F(FilesTest, ReadFileOfAMissingFile) {
    std::optional<expected<std::string>> buffer;
    const std::string out = capture_stdout([&] { buffer = read_file(dir / "missing"); });
    EXPECT_FALSE(buffer->has_value());
    EXPECT_EQ(out, "");
    // The words of the failure, then the system's reason on a line of its own.
    EXPECT_EQ(buffer->error(), "read_file() - could not open file: " + (dir / "missing") +
                                   "\ncould not open '" + (dir / "missing") +
                                   "': No such file or directory");
}

TEST_F(FilesTest, CopyFileCopiesExactly) {
    const std::string content(5000, '\0');
    write_file(dir / "src", content + "tail");
    EXPECT_TRUE(copy_file(dir / "src", dir / "dst"));
    EXPECT_EQ(read_file_text(dir / "dst"), content + "tail");

    write_file(dir / "empty", "");
    EXPECT_TRUE(copy_file(dir / "empty", dir / "dst"));
    EXPECT_TRUE(exists(dir / "dst"));
    EXPECT_EQ(read_file_text(dir / "dst"), "");
}

TEST_F(FilesTest, CopyFileFailures) {
    write_file(dir / "src", "x");
    bool result = true;
    std::string err;
    std::string out = capture_stdout([&] {
        const status copied = copy_file(dir / "none", dir / "dst");
        result = static_cast<bool>(copied);
        err = copied ? "" : copied.error();
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "copy_file() - could not open file: " + (dir / "none") + "\ncould not open '" +
                       (dir / "none") + "': No such file or directory");
    EXPECT_FALSE(exists(dir / "dst"));

    out = capture_stdout([&] {
        const status copied = copy_file(dir / "src", dir / "no/dst");
        result = static_cast<bool>(copied);
        err = copied ? "" : copied.error();
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "copy_file() - could not create file: " + (dir / "no/dst") +
                       "\ncould not create '" + (dir / "no/dst") + "': No such file or directory");
}

TEST_F(FilesTest, CopyFileReadErrorIsAFailureAndLeavesNoTarget) {
    // A folder opens like a file here, but every read of it fails.
    make_dirs(dir / "folder");
    bool result = true;
    std::string err;
    const std::string out = capture_stdout([&] {
        const status copied = copy_file(dir / "folder", dir / "dst");
        result = static_cast<bool>(copied);
        err = copied ? "" : copied.error();
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "copy_file() - could not read file: " + (dir / "folder") + "\ncould not read '" +
                       (dir / "folder") + "': Is a directory");
    EXPECT_FALSE(exists(dir / "dst"));
}

// A read that fails on the way is a failure, never a short text or a CRC taken for whole.
TEST_F(FilesTest, AReadErrorIsAFailureOfEveryRead) {
    make_dirs(dir / "folder");
    const expected<std::string> read = read_file(dir / "folder");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "read_file() - could not read file: " + (dir / "folder") +
                                "\ncould not read '" + (dir / "folder") + "': Is a directory");
    EXPECT_FALSE(read_file_range(dir / "folder", 0, 10));
    const expected<std::uint32_t> crc = crc_file(dir / "folder");
    ASSERT_FALSE(crc);
    EXPECT_NE(crc.error().find("crc_file() - could not read file: "), std::string::npos);
}

TEST_F(FilesTest, CopyFileShortWriteDeletesTheTarget) {
    if (!exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    write_file(dir / "src", std::string(100000, 'x'));
    // Writing into /dev/full fails as a full disk does; the target is then deleted, and
    // /dev/full is a device we must not delete, so copy through a link to it.
    ASSERT_EQ(symlink("/dev/full", (dir / "full").c_str()), 0);
    bool result = true;
    std::string err;
    const std::string out = capture_stdout([&] {
        const status copied = copy_file(dir / "src", dir / "full");
        result = static_cast<bool>(copied);
        err = copied ? "" : copied.error();
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "copy_file() - could not write to: " + (dir / "full") + "\ncould not write '" +
                       (dir / "full") + "': No space left on device");
    EXPECT_FALSE(exists(dir / "full"));
    EXPECT_TRUE(exists("/dev/full"));
}

TEST_F(FilesTest, CrcOfWholeFiles) {
    write_file(dir / "abc", "abc");
    std::uint32_t crc = 0;
    crc = crc_file(dir / "abc").value_or(crc);
    EXPECT_EQ(crc, 0x352441c2u);

    write_file(dir / "empty", "");
    crc = 7;
    crc = crc_file(dir / "empty").value_or(crc);
    EXPECT_EQ(crc, 0u);

    crc = 0;
    crc = crc_file(dir / "missing").value_or(crc);
    EXPECT_EQ(crc, 0u);
    crc = 0x1234;
    crc = crc_file(dir / "missing").value_or(crc);
    EXPECT_EQ(crc, 0x1234u);

    // Across many blocks the result is that of one pass over all the bytes.
    std::string big;
    for (int i = 0; i < 200000; ++i) {
        big += static_cast<char>(i % 251);
    }
    write_file(dir / "big", big);
    const std::uint32_t whole = crc_file(dir / "big").value_or(0);
    EXPECT_EQ(whole,
              static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(big.data()),
                                               static_cast<uInt>(big.size()))));
}

TEST_F(FilesTest, CreateFolderOnceOnly) {
    EXPECT_TRUE(create_folder(dir / "new"));
    EXPECT_FALSE(create_folder(dir / "new"));
    EXPECT_FALSE(create_folder(dir / "a/b"));
}
