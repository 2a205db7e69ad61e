/*
 * Exercises parse_directory, clear_folder, copy_tree and move_folder on real folders built afresh
 * for each test. The fixture's walk() turns the callback's entries into text lines through
 * record(), gathers the messages about unreadable folders apart from them, and hands the lines to
 * the test to compare. Tests about missing rights set modes first, run their checks through
 * as_unprivileged(), and then put the modes back. Those checks may run in a forked child, so what
 * they find reaches the parent as an exit status.
 */
#include "common/walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "common/console.hpp"
#include "common/platform.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

// Indexed by entry.kind, so the order must match the enumerators. There is no name for
// walk_unreadable, which walk() handles before it would call record().
const char* const k_kind_names[] = {"begin", "file", "folder", "folder_done", "end"};

// Records every event as one line: kind, folder, name, path, size.
void record(std::vector<std::string>* events, const directory_entry& entry) {
    std::string line = std::string(k_kind_names[entry.kind]) + " " + std::string(entry.folder);
    // Begin and end entries carry no info, so their lines stop after the folder: "begin D", but
    // "file D a D/a 1".
    if (entry.info != nullptr) {
        line += " " + std::string(entry.name) + " " + std::string(entry.path) + " " +
                std::to_string(entry.info->size);
    }
    events->push_back(line);
}

// Runs the body as an ordinary user: as root, in a child that has given up its rights,
// since root reads and deletes whatever it likes.
void as_unprivileged(const std::function<void()>& body) {
    // An ordinary user is already bound by the modes, so the body runs in this process and its
    // failures count directly.
    if (geteuid() != 0) {
        body();
        return;
    }
    // Text still buffered at the fork would exist in both processes and be printed twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        body();
        std::fflush(stdout);
        // Failures recorded in the child stay in its memory, so the exit status carries them over.
        // _exit keeps the child from going on with the rest of the test and skips the exit
        // handlers, which is why stdout is flushed by hand.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged part failed";
}

}  // namespace

class WalkTest : public ::testing::Test {
  protected:
    // Gives the recorded events. Messages about unreadable folders go to `out`, one per line;
    // without `out` there must be none, so each caller that leaves it away also checks that
    // nothing was unreadable.
    std::vector<std::string> walk(const std::string& folder, int recursive,
                                  std::string* out = nullptr) {
        std::vector<std::string> events;
        std::string told;
        const std::string printed = capture_stdout([&] {
            parse_directory(folder,
                            recursive != 0 ? walk_depth::whole_tree : walk_depth::folder_only,
                            [&](const directory_entry& e) {
                                if (e.kind == walk_unreadable) {
                                    told += std::string(e.message) + "\n";
                                } else {
                                    record(&events, e);
                                }
                            });
        });
        EXPECT_EQ(printed, "") << "the walk itself never prints";
        if (out != nullptr) {
            *out = told;
        } else {
            EXPECT_EQ(told, "");
        }
        return events;
    }
    scoped_temp_dir dir;
};

TEST_F(WalkTest, RecursiveWalkReportsEventsInNameOrder) {
    const std::string d = dir / "D";
    make_dirs(d + "/s");
    // Created out of order: the walk must still give byte-wise name order.
    write_file(d + "/s/c", "ccc");
    write_file(d + "/b", "");
    write_file(d + "/a", "1");
    write_file(d + "/B", "22");
    // Byte order puts "B" (0x42) before "a" (0x61). Ten events: begin and end for both folders,
    // four files, and the folder and folder_done pair around the inner walk.
    const auto events = walk(d, 1);
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events[0], "begin " + d);
    EXPECT_EQ(events[1], "file " + d + " B " + d + "/B 2");
    EXPECT_EQ(events[2], "file " + d + " a " + d + "/a 1");
    EXPECT_EQ(events[3], "file " + d + " b " + d + "/b 0");
    // rfind from position 0 tests for a prefix; the size at the end of the line is the folder's
    // own and depends on the file system.
    EXPECT_EQ(events[4].rfind("folder " + d + " s " + d + "/s ", 0), 0u);
    EXPECT_EQ(events[5], "begin " + d + "/s");
    EXPECT_EQ(events[6], "file " + d + "/s c " + d + "/s/c 3");
    EXPECT_EQ(events[7], "end " + d + "/s");
    EXPECT_EQ(events[8].rfind("folder_done " + d + " s " + d + "/s ", 0), 0u);
    EXPECT_EQ(events[9], "end " + d);
}

TEST_F(WalkTest, FlatWalkDoesNotEnterFolders) {
    make_dirs(dir / "D/s");
    write_file(dir / "D/s/c", "");
    const auto events = walk(dir / "D", 0);
    // Begin, folder, folder_done and end: the pair comes even though s is not entered, and s/c
    // does not show up.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].substr(0, 7), "folder ");
    EXPECT_EQ(events[2].substr(0, 12), "folder_done ");
}

TEST_F(WalkTest, EmptyMissingAndFileFolders) {
    make_dirs(dir / "empty");
    EXPECT_EQ(walk(dir / "empty", 1),
              (std::vector<std::string>{"begin " + (dir / "empty"), "end " + (dir / "empty")}));
    // A missing folder gives neither events nor a message, the latter checked inside walk() as no
    // `out` is passed. A plain file, below, gives no events but does give a message.
    EXPECT_TRUE(walk(dir / "missing", 1).empty());

    write_file(dir / "file", "x");
    std::string out;
    EXPECT_TRUE(walk(dir / "file", 1, &out).empty());
    EXPECT_EQ(out, "parse_directory() - could not open '" + (dir / "file") + "'\n");
}

TEST_F(WalkTest, TrailingSeparatorGivesADoubledOne) {
    write_file(dir / "a", "");
    const auto events = walk(dir.path() + "/", 0);
    ASSERT_EQ(events.size(), 3u);
    // The path is the folder as given, a slash and the name, with no tidying of the slash that was
    // already there.
    EXPECT_EQ(events[1], "file " + dir.path() + "/ a " + dir.path() + "//a 0");
}

TEST_F(WalkTest, UnreadableSubfolderStillGivesItsFolderEvents) {
    make_dirs(dir / "D/locked");
    // The unprivileged user has to get through the temporary folder to reach D, whatever mode it
    // was created with.
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "D/locked").c_str(), 0);
    as_unprivileged([&] {
        std::string out;
        const auto events = walk(dir / "D", 1, &out);
        // The locked folder has its folder and folder_done events in D, but no begin and end of
        // its own.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[1].rfind("folder ", 0), 0u);
        EXPECT_EQ(events[2].substr(0, 12), "folder_done ");
        EXPECT_EQ(out, "parse_directory() - could not open '" + (dir / "D/locked") + "'\n");
    });
    // Rights are needed again to remove the temporary folder. A failed ASSERT above leaves just
    // the lambda, so this line still runs.
    chmod((dir / "D/locked").c_str(), 0755);
}

TEST_F(WalkTest, SymbolicLinksAreNotFollowed) {
    make_dirs(dir / "D");
    write_file(dir / "target", "12345");
    // A link back to the parent: a walk that followed it would come round to D again.
    ASSERT_EQ(symlink("..", (dir / "D/up").c_str()), 0);
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "D/file").c_str()), 0);
    const auto events = walk(dir / "D", 1);
    ASSERT_EQ(events.size(), 4u);
    // The size is that of the target's five bytes, not of the link, whose own size would be the
    // length of the path it holds.
    EXPECT_EQ(events[1], "file " + (dir / "D") + " file " + (dir / "D/file") + " 5");
    // The link "up" counts as a file although it leads to a folder.
    EXPECT_EQ(events[2].substr(0, 5), "file ");
}

TEST_F(WalkTest, ClearFolderEmptiesOrRemoves) {
    make_dirs(dir / "C/x/y");
    write_file(dir / "C/f", "1");
    write_file(dir / "C/x/g", "2");
    write_file(dir / "C/x/y/h", "3");
    std::string out =
        capture_stdout([&] { console::lines(clear_folder(dir / "C", clearing::content)); });
    // Whatever clear_folder returns is printed by console::lines, so empty output means it had
    // nothing to report.
    EXPECT_EQ(out, "");
    EXPECT_TRUE(exists(dir / "C"));
    // Just begin and end are left: the folder stays, with nothing in it.
    EXPECT_EQ(walk(dir / "C", 1).size(), 2u);

    make_dirs(dir / "C/z");
    out = capture_stdout([&] { console::lines(clear_folder(dir / "C", clearing::folder_too)); });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(exists(dir / "C"));

    // Clearing a folder that does not exist is no error and gives no message.
    out = capture_stdout(
        [&] { console::lines(clear_folder(dir / "missing", clearing::folder_too)); });
    EXPECT_EQ(out, "");
}

TEST_F(WalkTest, ClearFolderRemovesLinksNotWhatTheyPointAt) {
    make_dirs(dir / "keep");
    write_file(dir / "keep/precious", "x");
    make_dirs(dir / "C");
    // Going through this link would delete the file in keep; the link itself has to be removed
    // instead.
    ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "C/link").c_str()), 0);
    EXPECT_TRUE(clear_folder(dir / "C", clearing::folder_too).empty());
    EXPECT_FALSE(exists(dir / "C"));
    EXPECT_TRUE(exists(dir / "keep/precious"));
}

TEST_F(WalkTest, ClearFolderLeavesWhatCannotBeDeleted) {
    make_dirs(dir / "C/ro");
    write_file(dir / "C/ro/f", "x");
    write_file(dir / "C/g", "x");
    chmod(dir.path().c_str(), 0755);
    // Deleting an entry takes write permission on the folder that holds it: g can go from C, while
    // f is held by the read-only ro.
    chmod((dir / "C").c_str(), 0777);
    chmod((dir / "C/ro").c_str(), 0555);
    as_unprivileged([&] {
        const std::string out =
            capture_stdout([&] { console::lines(clear_folder(dir / "C", clearing::folder_too)); });
        // What could not be deleted is left without a message.
        EXPECT_EQ(out, "");
    });
    chmod((dir / "C/ro").c_str(), 0755);
    EXPECT_TRUE(exists(dir / "C/ro/f"));
    EXPECT_FALSE(exists(dir / "C/g"));
}

TEST_F(WalkTest, MoveFolderAcrossFileSystemsCopiesAndRemoves) {
    // A folder on another file system than the test's, where one can be had.
    std::optional<scoped_temp_dir> other;
    if (const auto second = other_file_system(dir.path())) {
        other.emplace(*second);
    }
    make_dirs(dir / "run/snap/m1");
    // The explicit length of 9 keeps the zero byte and what follows it, so a copy that stopped at
    // a zero byte would show.
    write_file(dir / "run/snap/m1/0000.png", std::string("\x89PNG\0data", 9));
    write_file(dir / "run/top.txt", "top\n");
    chmod((dir / "run/top.txt").c_str(), 0640);
    ASSERT_EQ(symlink("snap/m1/0000.png", (dir / "run/link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "run/pipe").c_str(), 0600), 0);
    const std::vector<std::string> targets = {dir / "stored",
                                              other ? *other / "stored" : std::string()};
    for (const std::string& target : targets) {
        if (target.empty()) {
            std::puts("no second file system at /dev/shm: moved on this one only");
            continue;
        }
        // The copy itself, as the move across file systems makes it.
        ASSERT_TRUE(platform::copy_tree(dir / "run", target + ".copy"));
        EXPECT_EQ(read_file_text(target + ".copy/snap/m1/0000.png"),
                  std::string("\x89PNG\0data", 9));
        struct stat mode {};
        stat((target + ".copy/top.txt").c_str(), &mode);
        EXPECT_EQ(mode.st_mode & 0777, 0640u);
        // readlink adds no terminator; the zeroed buffer and the length less one make sure there
        // is one. The link's text has 16 characters and is copied as it stands, still relative.
        char link[64] = {};
        EXPECT_EQ(readlink((target + ".copy/link").c_str(), link, sizeof link - 1), 16);
        EXPECT_STREQ(link, "snap/m1/0000.png");
        // The pipe is left out, yet the copy counts as a success.
        EXPECT_FALSE(exists(target + ".copy/pipe"));
        // Onto something that is there already: nothing moves.
        EXPECT_FALSE(platform::copy_tree(dir / "run", target + ".copy"));
        EXPECT_TRUE(clear_folder(target + ".copy", clearing::folder_too).empty());
    }
    if (other) {
        notes said;
        // Over to the other file system and back, so that dir/run is there again for the move
        // within one file system below.
        ASSERT_TRUE(move_folder(dir / "run", *other / "stored", said));
        EXPECT_FALSE(exists(dir / "run"));
        EXPECT_EQ(read_file_text(*other / "stored/top.txt"), "top\n");
        ASSERT_TRUE(move_folder(*other / "stored", dir / "run", said));
        EXPECT_TRUE(said.empty());
    }
    notes said;
    ASSERT_TRUE(move_folder(dir / "run", dir / "stored", said));
    EXPECT_EQ(read_file_text(dir / "stored/top.txt"), "top\n");
    // A missing source makes the move fail without a message and without creating the target.
    EXPECT_FALSE(move_folder(dir / "missing", dir / "elsewhere", said));
    EXPECT_TRUE(said.empty());
    EXPECT_FALSE(exists(dir / "elsewhere"));
}
