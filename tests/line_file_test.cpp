// The runner's files of lines: heading, torn tails, what is not one, and the escaping of
// their fields.

#include "common/line_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.hpp"

using namespace test_support;

namespace {

std::vector<std::string> lines_read(const line_file& file) {
    std::vector<std::string> lines;
    const status read = file.read([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_TRUE(read) << read.error();
    return lines;
}

}  // namespace

TEST(LineFileTest, WhatIsReadOfWhatIsThere) {
    scoped_temp_dir dir;
    const std::string path = dir / "f.txt";
    const line_file file(path, "kit lines 1");
    struct {
        const char* what;
        std::string content;
        line_file::found found;
        std::vector<std::string> lines;
    } cases[] = {
        {"the heading alone", "kit lines 1\n", line_file::found::ours, {}},
        {"lines", "kit lines 1\na\n\nb\n", line_file::found::ours, {"a", "", "b"}},
        {"a line cut short", "kit lines 1\na\nb", line_file::found::ours, {"a"}},
        {"a heading cut short", "kit lines", line_file::found::other, {}},
        {"another heading", "kit lines 2\na\n", line_file::found::other, {}},
        {"no heading", "a\nkit lines 1\n", line_file::found::other, {}},
        {"empty", "", line_file::found::other, {}},
        {"a first line far longer than the heading",
         std::string(1 << 20, 'x') + "\n",
         line_file::found::other,
         {}},
        // A line no file of lines holds is passed over, never held.
        {"an endless line",
         "kit lines 1\na\n" + std::string(3 << 20, 'x') + "\nb\n",
         line_file::found::ours,
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        write_file(path, c.content);
        const expected<line_file::found> found = file.look();
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(*found, c.found) << c.what;
        EXPECT_EQ(lines_read(file), c.lines) << c.what;
    }
    std::remove(path.c_str());
    EXPECT_EQ(file.look().value_or(line_file::found::ours), line_file::found::missing);
}

// A cut-off last line goes from the file, so that the next line starts on its own; what is
// started anew keeps nothing of before.
TEST(LineFileTest, TornTailsAreCutAndStartsBeginAnew) {
    scoped_temp_dir dir;
    line_file file(dir / "f.txt", "kit lines 1");
    ASSERT_TRUE(file.start({"first"}));
    ASSERT_TRUE(file.append({"a", "b"}, line_file::durability::paced));
    write_file(dir / "f.txt", read_file_text(dir / "f.txt") + std::string(200000, 'c'));
    ASSERT_TRUE(file.repair());
    ASSERT_TRUE(file.append({"d"}, line_file::durability::synced));
    EXPECT_EQ(read_file_text(dir / "f.txt"), "kit lines 1\nfirst\na\nb\nd\n");
    // A file with no line feed at all is cut to nothing.
    write_file(dir / "f.txt", "kit li");
    ASSERT_TRUE(file.repair());
    EXPECT_EQ(read_file_text(dir / "f.txt"), "");
    ASSERT_TRUE(file.start());
    EXPECT_EQ(read_file_text(dir / "f.txt"), "kit lines 1\n");
}

// A link in the file's place is refused, never followed: what it points to stays as it is.
TEST(LineFileTest, ALinkInItsPlaceIsRefused) {
    scoped_temp_dir dir;
    write_file(dir / "elsewhere", "precious\n");
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "f.txt").c_str()), 0);
    line_file file(dir / "f.txt", "kit lines 1");
    const expected<line_file::found> found = file.look();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "'" + (dir / "f.txt") + "' is not a plain file");
    EXPECT_FALSE(file.start());
    EXPECT_FALSE(file.append({"x"}, line_file::durability::synced));
    EXPECT_EQ(read_file_text(dir / "elsewhere"), "precious\n");
}

TEST(LineFileTest, FieldsEscapedAndBack) {
    for (const std::string text : {"", "plain", "a\tb", "line\nbreak\r", "back\\slash", "\\t"}) {
        const std::string escaped = escape_line_field(text, escape_tabs::yes);
        EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos) << text;
        EXPECT_EQ(unescape_line_field(escaped), text) << text;
    }
    EXPECT_EQ(escape_line_field("a\tb", escape_tabs::no), "a\tb");
    EXPECT_FALSE(unescape_line_field("ends in \\"));
    EXPECT_FALSE(unescape_line_field("\\x"));
    EXPECT_EQ(tab_fields("a\t\tb"), (std::vector<std::string_view>{"a", "", "b"}));
}
