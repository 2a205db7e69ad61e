// The stand-in emulator, checked by readers that are not ours.

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace test_support;

namespace {

// The shell's "command -v" exits with 0 when it finds the program, so a test can skip itself when
// a tool is absent. The name goes into the shell text as it is and must be a plain word.
bool have(const char* program) {
    return run({"/bin/sh", "-c", std::string("command -v ") + program}, "/").exit_code == 0;
}

program_result standin(const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<std::string> argv{STANDIN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, cwd, env);
}

}  // namespace

class StandinTest : public ::testing::Test {
  protected:
    scoped_temp_dir dir;
};

TEST_F(StandinTest, SnapshotsAndMoviesAreValidFiles) {
    if (!have("pngcheck")) {
        GTEST_SKIP() << "pngcheck is not installed";
    }
    // The * line applies to m1 too, next to the line of its own, so this run has four frames and
    // two snapshots.
    write_file(dir / "scenario", "* frames 4\nm1 snapshots 2\n");
    const auto r =
        standin({"m1", "-mngwrite", "m1.mng", "-wavwrite", "m1.wav", "-aviwrite", "m1.avi"},
                dir.path(), {{"STANDIN_SCENARIO", dir / "scenario"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Average speed: 100.00% (30 seconds)\n");
    EXPECT_TRUE(exists(dir / "snap/m1.wav"));
    EXPECT_TRUE(exists(dir / "snap/m1.avi"));
    // The count runs only after pngcheck has accepted all three files, so the exit code covers
    // them as well. The verbose listing has one line for each IDAT chunk, and the 4 expected here
    // is the number of frames in the scenario.
    const auto check = run({"/bin/sh", "-c",
                            "pngcheck -q snap/m1/0000.png snap/m1/0001.png snap/m1.mng && "
                            "pngcheck -v snap/m1.mng | grep -c 'chunk IDAT'"},
                           dir.path());
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(check.out, "4\n");
    // Snapshots are numbered from 0000, so the second and last is 0001.
    EXPECT_FALSE(exists(dir / "snap/m1/0002.png"));
}

TEST_F(StandinTest, ScenarioDecidesExitTextsAndEnd) {
    write_file(dir / "scenario",
               "* exit 3\n"
               "crash signal 11\n"
               "talk stdout hello\\tworld\\n\n"
               "talk stderr --- memory leak warning ---\\n\n"
               "talk exit 0\n"
               "quiet snapshots 0\n");
    const std::vector<std::pair<std::string, std::string>> env{
        {"STANDIN_SCENARIO", dir / "scenario"}};
    EXPECT_EQ(standin({"other"}, dir.path(), env).exit_code, 3);
    // A program ended by a signal is reported as 128 plus the signal's number, so signal 11 gives
    // 139.
    EXPECT_EQ(standin({"crash"}, dir.path(), env).exit_code, 128 + 11);
    const auto talk = standin({"talk"}, dir.path(), env);
    // The machine's own "exit 0" wins over the 3 of the * line.
    EXPECT_EQ(talk.exit_code, 0);
    EXPECT_EQ(talk.out, "hello\tworld\n");
    EXPECT_EQ(talk.err, "--- memory leak warning ---\n");
    standin({"quiet"}, dir.path(), env);
    EXPECT_FALSE(exists(dir / "snap/quiet"));
}

TEST_F(StandinTest, FloodAndBadBytes) {
    // The empty stdout text for bad takes the place of the usual speed line, which leaves only the
    // bad bytes.
    write_file(dir / "scenario", "big flood 1000000\nbad badbytes 1\nbad stdout \n");
    const std::vector<std::pair<std::string, std::string>> env{
        {"STANDIN_SCENARIO", dir / "scenario"}};
    const auto big = standin({"big"}, dir.path(), env);
    // A flood comes on top of the speed line, so both lengths are added.
    EXPECT_EQ(big.out.size(),
              std::string("Average speed: 100.00% (30 seconds)\n").size() + 1000000);
    const auto bad = standin({"bad"}, dir.path(), env);
    EXPECT_NE(bad.out.find('\0'), std::string::npos);
    // The bytes ff and fe never occur in valid UTF-8, so whoever stores this output has to convert
    // it first.
    EXPECT_NE(bad.err.find("\xff\xfe"), std::string::npos);
}

TEST_F(StandinTest, ListingsAreValidAgainstTheirDocumentType) {
    if (!have("xmllint")) {
        GTEST_SKIP() << "xmllint is not installed";
    }
    const auto listing = standin({"-listxml"}, dir.path());
    EXPECT_EQ(listing.exit_code, 0);
    write_file(dir / "listing.xml", listing.out);
    // With --valid, xmllint checks the listing against the document type inside it, which is why
    // the listing has to carry its own DOCTYPE.
    const auto valid = run({"/bin/sh", "-c", "xmllint --valid --noout listing.xml"}, dir.path());
    EXPECT_EQ(valid.exit_code, 0) << valid.err;
    EXPECT_NE(listing.out.find("<!DOCTYPE nolt ["), std::string::npos);

    write_file(dir / "own.xml", "<vemu><game name=\"x\"/></vemu>\n");
    // STANDIN_LISTXML names a file whose text is printed unchanged in place of the built-in
    // listing.
    const auto own = standin({"-listxml"}, dir.path(), {{"STANDIN_LISTXML", dir / "own.xml"}});
    EXPECT_EQ(own.out, "<vemu><game name=\"x\"/></vemu>\n");

    const auto config = standin({"-showconfig"}, dir.path());
    EXPECT_NE(config.out.find("rompath"), std::string::npos);
}

TEST_F(StandinTest, SoftwareListingComesFromTheHashFolder) {
    const auto soft =
        standin({"-hashpath", STANDIN_DEMO_DIR "/hash", "alpha", "-listsoftware"}, dir.path());
    EXPECT_EQ(soft.exit_code, 0);
    write_file(dir / "soft.xml", soft.out);
    const auto names =
        run({"/bin/sh", "-c",
             "xmllint --xpath \"/softwarelists/softwarelist/software/@name\" soft.xml"},
            dir.path());
    // This is how xmllint prints attributes: a blank, the name and the quoted value, one to a line
    // and in document order.
    EXPECT_EQ(names.out, " name=\"starfield\"\n name=\"wordcalc\"\n");
    EXPECT_EQ(standin({"-hashpath", "x", "nosuch", "-listsoftware"}, dir.path()).exit_code, 1);
}

TEST_F(StandinTest, LogRecordsArgumentsFolderEnvironmentIniAndCfg) {
    make_dirs(dir / "ini");
    make_dirs(dir / "run/cfg");
    // The ini file is found through -inipath and the cfg file through the working folder, so the
    // two are put in different places.
    write_file(dir / "ini/nolt.ini", "video              none\n");
    write_file(dir / "run/cfg/m1.cfg", "<vemuconfig/>\n");
    standin({"m1", "-bios", "a b", "-inipath", dir / "ini"}, dir / "run",
            {{"STANDIN_LOG", dir / "log"}, {"OSDPROCESSORS", "4"}});
    // An argument with a blank in it stays one arg line. The text of each ini or cfg file follows
    // its name with "| " before the line, and "end" closes the record, so several runs in one log
    // can be told apart.
    EXPECT_EQ(read_file_text(dir / "log"),
              "invocation\n"
              "arg m1\n"
              "arg -bios\n"
              "arg a b\n"
              "arg -inipath\n"
              "arg " +
                  (dir / "ini") +
                  "\n"
                  "cwd " +
                  (dir / "run") +
                  "\n"
                  "OSDPROCESSORS 4\n"
                  "ini nolt.ini\n"
                  "| video              none\n"
                  "cfg cfg/m1.cfg\n"
                  "| <vemuconfig/>\n"
                  "end\n");
}
