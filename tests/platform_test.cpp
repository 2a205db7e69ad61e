/*
 * Checks the platform layer against the real system: folders and links in a temporary directory,
 * and child processes that are mostly small /bin/sh scripts. The scripts report what they saw
 * through their exit code, their captured streams or a file, which the test reads once the child
 * has ended. run_program gives its result as an exit code after the child is done, while
 * spawn_program hands back a process id that the test itself has to wait for.
 */
#include "common/platform.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"

using namespace test_support;

class PlatformTest : public ::testing::Test {
  protected:
    scoped_temp_dir dir;
};

TEST_F(PlatformTest, DirectoryReadingIsInByteOrder) {
    for (const char* name : {"b", "B", "a", "_x", "\xc3\xa9", "0", "aa"}) {
        write_file(dir / name, "");
    }
    auto names = platform::read_directory(dir.path());
    ASSERT_TRUE(names.has_value());
    std::vector<std::string> entries;
    for (const auto& n : *names) {
        // Both dot entries are skipped, so the check holds whether or not the reading reports
        // them.
        if (n != "." && n != "..") {
            entries.push_back(n);
        }
    }
    // Order by byte value: "0" (0x30), "B" (0x42), "_" (0x5f), "a" (0x61), and the UTF-8 letter
    // starting with 0xc3 last. A locale's order would put b and B side by side.
    EXPECT_EQ(entries, (std::vector<std::string>{"0", "B", "_x", "a", "aa", "b", "\xc3\xa9"}));
    EXPECT_FALSE(platform::read_directory(dir / "missing").has_value());
}

TEST_F(PlatformTest, RunProgramRecordsExitCodesAndStreams) {
    struct {
        const char* script;
        int expected;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -SEGV $$", 128 + 11},
        {"kill -KILL $$", 128 + 9},
    };
    for (const auto& c : cases) {
        // In the scripts $$ is the shell's own id, so the child itself dies of the signal and is
        // recorded as 128 plus the signal number, 139 for SEGV.
        platform::program_call call{{"/bin/sh", "-c", c.script}, "", std::nullopt, std::nullopt};
        EXPECT_EQ(platform::run_program(call).recorded_exit_code(), c.expected) << c.script;
    }

    platform::program_call missing{{dir / "no-such-program"}, "", std::nullopt, std::nullopt};
    EXPECT_EQ(platform::run_program(missing).recorded_exit_code(), 127);
    // A folder exists but cannot be executed; it gives the same 127 as a missing program.
    platform::program_call not_executable{{dir.path()}, "", std::nullopt, std::nullopt};
    EXPECT_EQ(platform::run_program(not_executable).recorded_exit_code(), 127);
}

TEST_F(PlatformTest, RunProgramSetsTheChildsFolderAndStreamsOnly) {
    make_dirs(dir / "work dir");
    const auto before = platform::current_directory();
    // Arguments arrive one by one, whatever they hold; no shell sees them.
    platform::program_call call{
        {"/bin/sh", "-c", "pwd; printf '%s|' \"$@\"; echo err >&2; read x; echo \"[$x]\"", "sh",
         "a b", "$HOME", "; rm -rf /", "\"q\""},
        dir / "work dir",
        dir / "out",
        dir / "err"};
    EXPECT_EQ(platform::run_program(call).recorded_exit_code(), 0);
    // The argument "sh" after the script becomes $0, so "$@" starts at "a b". The closing [] shows
    // that read got no text from standard input.
    EXPECT_EQ(read_file_text(dir / "out"), dir / "work dir" + "\na b|$HOME|; rm -rf /|\"q\"|[]\n");
    EXPECT_EQ(read_file_text(dir / "err"), "err\n");
    EXPECT_EQ(platform::current_directory(), before);

    // The program exists here; the missing working folder alone leads to 127.
    platform::program_call bad_folder{{"/bin/true"}, dir / "missing", std::nullopt, std::nullopt};
    EXPECT_EQ(platform::run_program(bad_folder).recorded_exit_code(), 127);
}

TEST_F(PlatformTest, EnvironmentIsInheritedByChildren) {
    ASSERT_TRUE(platform::set_environment("KIT_TEST_VALUE", "4"));
    EXPECT_EQ(platform::get_environment("KIT_TEST_VALUE"), "4");
    platform::program_call call{
        {"/bin/sh", "-c", "echo $KIT_TEST_VALUE"}, "", dir / "out", std::nullopt};
    platform::run_program(call);
    EXPECT_EQ(read_file_text(dir / "out"), "4\n");
}

// Coming back at all is the check, since a call that waited would hang the test. With a terminal
// it would need a key press, hence the skip.
TEST(Console, NoWaitWithoutATerminal) {
    if (platform::console_is_terminal()) {
        GTEST_SKIP() << "standard input is a terminal";
    }
    platform::wait_for_key();  // returns at once
    SUCCEED();
}

TEST_F(PlatformTest, SpawnedProgramsGetAGroupAndFreshOutputFiles) {
    // A process of an earlier run still holds the old capture file open.
    write_file(dir / "out", "old\n");
    // Opened before the spawn, this descriptor stays tied to the old file even if the name is
    // given to a new one.
    const int old_holder = open((dir / "out").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(old_holder, 0);
    // The fifth field of /proc/PID/stat is the process group, which read puts into e; the script
    // saves it for the check below.
    platform::program_call call{
        {"/bin/sh", "-c", "echo new; read -r a b c d e rest < /proc/$$/stat; echo $e > pgid"},
        dir.path(),
        dir / "out",
        std::nullopt};
    const expected<long> spawned = platform::spawn_program(call);
    ASSERT_TRUE(spawned) << spawned.error();
    int status = 0;
    // Waiting here collects the child and makes sure its files are complete before they are read.
    ASSERT_EQ(waitpid(static_cast<pid_t>(*spawned), &status, 0), *spawned);
    ASSERT_EQ(write(old_holder, "late\n", 5), 5);
    close(old_holder);
    // "late" is missing because the old holder wrote to the earlier file; had the file merely been
    // emptied, the appended text would show up here.
    EXPECT_EQ(read_file_text(dir / "out"), "new\n");
    // A group id equal to the process id means the child leads a group of its own.
    EXPECT_EQ(std::stol(read_file_text(dir / "pgid")), *spawned);

    platform::program_call missing{{dir / "no-such-program"}, "", std::nullopt, std::nullopt};
    const expected<long> failed = platform::spawn_program(missing);
    // Unlike run_program with its 127, spawn_program reports a program that cannot be started as
    // an error with the system's reason.
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.error().find("No such file or directory"), std::string::npos)
        << failed.error();
}

TEST_F(PlatformTest, PathsFromAndToFolders) {
    make_dirs(dir / "a/b/c");
    make_dirs(dir / "a/d");
    ASSERT_EQ(symlink((dir / "a/b").c_str(), (dir / "link").c_str()), 0);
    struct relative_case {
        std::string path, base, expected;
    };
    // From a/b/c to a/d the way is up two folders and down one, "../../d". Doubled slashes, "."
    // and a trailing slash make no difference.
    const relative_case cases[] = {
        {dir / "a/b/c", dir / "a", "b/c"},
        {dir / "a/d", dir / "a/b/c", "../../d"},
        {dir / "a", dir / "a", "."},
        {dir / "link/c", dir / "a/d", "../b/c"},  // links resolved first
        {dir / "a//b/./c", dir / "a/b/", "c"},
    };
    for (const relative_case& c : cases) {
        EXPECT_EQ(platform::relative_path(c.path, c.base), c.expected) << c.path;
    }
    // A path that does not exist has no relative form.
    EXPECT_EQ(platform::relative_path(dir / "missing", dir.path()), std::nullopt);

    EXPECT_EQ(platform::absolute_path("/x/y"), "/x/y");
    EXPECT_EQ(platform::absolute_path("x/y"), *platform::current_directory() + "/x/y");

    EXPECT_TRUE(platform::make_directories(dir / "m/n/o"));
    EXPECT_TRUE(exists(dir / "m/n/o"));
    // Folders that are already there count as success; a regular file in the way, as below, does
    // not.
    EXPECT_TRUE(platform::make_directories(dir / "m/n/o"));
    write_file(dir / "file", "x");
    EXPECT_FALSE(platform::make_directories(dir / "file/p"));
}
