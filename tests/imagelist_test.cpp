/*
 * Runs the quessel program on small folders and compares its exit code, its console text and the
 * image list it saves. Each test builds its files in a temporary folder of its own and starts the
 * program there, so the relative folder given as the first argument appears as written in the
 * list. The second argument names the list file and the third the attribute that carries each
 * path.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace test_support;

namespace {

program_result quessel(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv{QUESSEL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, cwd);
}

const std::string k_header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

}  // namespace

class ImageListTest : public ::testing::Test {
  protected:
    scoped_temp_dir dir;
};

// Names sort by byte value, so the capital C comes before a and b. A file's ending does not
// matter, and the folder "sub" is neither entered nor listed.
TEST_F(ImageListTest, ListsOnlyTheFolderOwnFilesInNameOrder) {
    make_dirs(dir / "pics/sub");
    write_file(dir / "pics/sub/hidden.png", "x");
    write_file(dir / "pics/b.png", "x");
    write_file(dir / "pics/a.txt", "x");
    write_file(dir / "pics/C.png", "x");
    const auto r = quessel({"pics", "list.xml", "src"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "quessel 0.71\n");
    EXPECT_EQ(read_file_text(dir / "list.xml"), k_header +
                                                    "<images>\n"
                                                    "  <image src=\"pics/C.png\"/>\n"
                                                    "  <image src=\"pics/a.txt\"/>\n"
                                                    "  <image src=\"pics/b.png\"/>\n"
                                                    "</images>\n");
}

// A missing folder gives the same empty list as an empty one, without a message. After a trailing
// slash the separator is still added, hence "empty//x".
TEST_F(ImageListTest, EmptyMissingAndTrailingSeparator) {
    make_dirs(dir / "empty");
    for (const char* folder : {"empty", "missing"}) {
        const auto r = quessel({folder, "list.xml", "file"}, dir.path());
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "quessel 0.71\n");
        EXPECT_EQ(read_file_text(dir / "list.xml"), k_header + "<images/>\n");
    }
    write_file(dir / "empty/x", "");
    quessel({"empty/", "list.xml", "file"}, dir.path());
    EXPECT_EQ(read_file_text(dir / "list.xml"),
              k_header + "<images>\n  <image file=\"empty//x\"/>\n</images>\n");
}

// A wrong number of arguments prints the usage and still exits with 0, whereas a list that cannot
// be saved exits with 1.
TEST_F(ImageListTest, UsageAndSaveFailure) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"a", "b", "c", "d"}}) {
        const auto r = quessel(args, dir.path());
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "quessel 0.71\nusage: quessel <path> <output> <type>\n");
    }
    const auto r = quessel({".", "no/such/folder/list.xml", "file"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              "quessel 0.71\ncould not save 'no/such/folder/list.xml': could not create "
              "'no/such/folder/.list.xml.partial': No such file or directory\n");
}

// The type becomes an attribute name, so a bad one has to be refused before a list is written.
// Hyphens and dots are allowed after the first character.
TEST_F(ImageListTest, ATypeThatIsNoXmlNameIsRefused) {
    write_file(dir / "a.png", "");
    for (const char* type : {"a b", "1x", "", "a\"b", "<x>"}) {
        const auto r = quessel({".", "list.xml", type}, dir.path());
        EXPECT_EQ(r.exit_code, 1) << type;
        EXPECT_EQ(r.out, "quessel 0.71\n'" + std::string(type) +
                             "' is not an XML name - it cannot name the attribute\n");
        EXPECT_FALSE(exists(dir / "list.xml")) << type;
    }
    EXPECT_EQ(quessel({".", "list.xml", "image-file.v2"}, dir.path()).exit_code, 0);
    EXPECT_NE(read_file_text(dir / "list.xml").find("<image image-file.v2=\"./a.png\"/>"),
              std::string::npos);
}

// A plain file cannot be opened as a folder. Unlike a missing folder this is reported, but an
// empty list is still saved.
TEST_F(ImageListTest, FolderThatCannotBeOpened) {
    write_file(dir / "plain", "");
    const auto r = quessel({"plain", "list.xml", "file"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "quessel 0.71\nparse_directory() - could not open 'plain'\n");
    EXPECT_EQ(read_file_text(dir / "list.xml"), k_header + "<images/>\n");
}

TEST_F(ImageListTest, MarkupInNamesIsEscaped) {
    make_dirs(dir / "p");
    write_file(dir / "p/a&b\"<c>.png", "");
    quessel({"p", "list.xml", "file"}, dir.path());
    EXPECT_EQ(read_file_text(dir / "list.xml"),
              k_header + "<images>\n  <image file=\"p/a&amp;b&quot;&lt;c&gt;.png\"/>\n</images>\n");
}

// A lone byte e9 is not valid UTF-8 and would make the list unreadable; it comes out as c3 a9, the
// UTF-8 form of the same Latin-1 character. The second name is valid already and must not be
// converted again.
TEST_F(ImageListTest, NamesThatAreNotUtf8StillGiveAReadableList) {
    make_dirs(dir / "p");
    write_file(dir / "p/caf\xe9.png", "");
    write_file(dir / "p/\xc3\xa9t\xc3\xa9.png", "");
    quessel({"p", "list.xml", "file"}, dir.path());
    EXPECT_EQ(read_file_text(dir / "list.xml"), k_header +
                                                    "<images>\n"
                                                    "  <image file=\"p/caf\xc3\xa9.png\"/>\n"
                                                    "  <image file=\"p/\xc3\xa9t\xc3\xa9.png\"/>\n"
                                                    "</images>\n");
}
