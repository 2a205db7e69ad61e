// A night's pass that nothing loses or mislabels: journals that belong to one pass, output
// folders on other file systems or full, interrupted listings, the stop rule when a pass is
// resumed or split, and settings the runner refuses.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "results/run_figures.hpp"
#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

// Six machines, of which only m0 has BIOS sets, so it alone is affected by use_bios. The build
// attribute identifies the listing: a test changes that one word to get a different listing with
// the same machines.
const char* const k_listing = R"(<?xml version="1.0"?>
<vemu build="one" vemuconfig="10">
  <game name="m0" sourcefile="a.c"><biosset name="v1"/><biosset name="v2"/></game>
  <game name="m1" sourcefile="a.c"/>
  <game name="m2" sourcefile="b.c"/>
  <game name="m3" sourcefile="b.c"/>
  <game name="m4" sourcefile="c.c"/>
  <game name="m5" sourcefile="c.c"/>
</vemu>
)";

// The error_code overload keeps a missing path from throwing, so tests can call this before the
// path exists. A symbolic link is removed itself and not followed, which the tests that link to a
// file named elsewhere depend on.
void remove_all(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

class RunnerReliabilityTest : public runner_test {
  protected:
    void SetUp() override {
        mark_runs = false;
        write_file(path("given.xml"), k_listing);
        write_file(path("scenario"), "");
        env.emplace_back("STANDIN_SCENARIO", path("scenario"));
    }
    void TearDown() override { end_emulators(); }
    // Builds the base settings plus those of this fixture, with `more` taking precedence. An
    // overridden key is erased before it is added again, so it appears once: {{"use_bios", "0"}}
    // drops the "1" set above and appends "0" at the end.
    option_list options(const option_list& more = {}) const {
        option_list all = base_options();
        all.emplace_back("listxml_file", "given.xml");
        all.emplace_back("use_bios", "1");
        all.emplace_back("store_output", "1");
        for (const auto& [key, value] : more) {
            std::erase_if(all, [&key](const auto& option) { return option.first == key; });
            all.emplace_back(key, value);
        }
        return all;
    }
    // The machines the stand-in tested from the call numbered `from` on.
    std::set<std::string> machines_tested(std::size_t from = 0) const {
        std::set<std::string> machines;
        const auto calls = test_runs();
        for (std::size_t i = from; i < calls.size(); ++i) {
            machines.insert(calls[i].args.at(0));
        }
        return machines;
    }
    // A whole pass into `folder`, for the others to be compared with.
    std::map<std::string, std::string> reference(const std::string& folder) {
        const auto r = run_runner(options({{"output_folder", folder}}));
        // A non-fatal check, because ASSERT macros can only be used in functions that return void.
        // After a failed pass the tree is still returned and the comparison in the caller fails as
        // well.
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return tree_of(path(folder));
    }
};

// Clearing has to delete the journal before anything else. If a killed clearing left the journal
// beside half a folder, a resumed pass would count machines as done whose documents are already
// gone.
TEST_F(RunnerReliabilityTest, KilledWhileClearingTheLastPassLeavesNoJournalToTake) {
    const auto expected = reference("reference");
    ASSERT_EQ(run_runner(options()).exit_code, 0);
    // Much for the clearing to remove, in names that sort before the journal's.
    for (int i = 0; i < 4000; ++i) {
        write_file(path("out/m1/file" + std::to_string(i)), "x");
    }
    write_file(path("vantrel.xml"), settings_file(options({{"clear_output_folder", "1"}})));
    {
        background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                                  path("stderr"));
        // The kill is timed by the journal's disappearance, not by a delay, so it lands just after
        // the first deletion while the 4000 files still keep the clearing busy.
        wait_until_gone(path("out/vtl_journal.txt"));
        runner.signal(SIGKILL);
        runner.wait();
    }
    // The journal went first: the last pass's documents were still there.
    EXPECT_FALSE(exists(path("out/vtl_journal.txt")));
    EXPECT_TRUE(exists(path("out/m5.xml")));
    // SIGKILL gives the runner no chance to end its emulators, so any still running are ended
    // here, before the calls are counted and the folder is used again.
    end_emulators();
    const std::size_t calls = test_runs().size();
    // Resumes without clear_output_folder. With no journal to trust, all six machines must be
    // tested again, and the comparison with the reference also shows that the extra files in
    // out/m1 do not survive.
    const auto resumed = run_runner(options({{"resume", "1"}}));
    EXPECT_EQ(resumed.exit_code, 0) << resumed.out;
    EXPECT_EQ(machines_tested(calls), (std::set<std::string>{"m0", "m1", "m2", "m3", "m4", "m5"}));
    EXPECT_EQ(differences(tree_of(path("out")), expected), std::vector<std::string>{});
}

// The journal records the settings that decide a pass's results, and resuming compares them with
// the current ones. Settings that only change speed or messages, such as jobs, run_timeout and
// verbose, may differ.
TEST_F(RunnerReliabilityTest, ResumeTakesOnlyAJournalOfTheSamePass) {
    ASSERT_EQ(run_runner(options({{"output_folder", "done"}})).exit_code, 0);
    const std::string journal = read_file_text(path("done/vtl_journal.txt"));
    // rfind with position 0 can only match at the very start, so this checks that the journal
    // begins with its heading line.
    EXPECT_EQ(journal.rfind("vantrel journal 1\n", 0), 0u) << journal;
    EXPECT_NE(journal.find("\nsetting use_bios 1\n"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("setting jobs"), std::string::npos) << journal;
    // Each refusal is the exact list of differing settings the message must end with. In the last
    // case xpath_expr is set before use_bios, yet the message names use_bios first, so its order
    // does not follow the order of the settings given.
    const struct {
        const char* name;
        option_list settings;
        const char* refusal;  // none: resumed
    } cases[] = {
        {"same", {}, nullptr},
        {"faster", {{"jobs", "3"}, {"run_timeout", "30"}, {"verbose", "1"}}, nullptr},
        {"without BIOS sets", {{"use_bios", "0"}}, "use_bios"},
        {"a selection",
         {{"xpath_expr", "DRIVER_ROOT[@name='m1']"}, {"use_bios", "0"}},
         "use_bios, xpath_expr"},
    };
    for (const auto& c : cases) {
        // Every case starts from an untouched copy of the finished pass. The old folder must go
        // first, since cp -r into an existing folder would create out/done instead of replacing
        // out.
        remove_all(path("out"));
        ASSERT_EQ(std::system(("cp -r '" + path("done") + "' '" + path("out") + "'").c_str()), 0);
        option_list settings = options(c.settings);
        settings.emplace_back("resume", "1");
        const std::size_t calls = test_runs().size();
        const auto r = run_runner(settings);
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.exit_code, 0) << c.name << r.out;
            // The copied journal names every machine as done, so an accepted resume succeeds
            // without a single new emulator call.
            EXPECT_EQ(test_runs().size(), calls) << c.name;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_NE(r.out.find("could not resume the pass of 'out/vtl_journal.txt': these differ "
                             "from it: " +
                             std::string(c.refusal) + "\n"),
                  std::string::npos)
            << c.name << r.out;
        EXPECT_EQ(test_runs().size(), calls) << c.name;
    }
    // Another listing is another pass.
    remove_all(path("out"));
    ASSERT_EQ(std::system(("cp -r '" + path("done") + "' '" + path("out") + "'").c_str()), 0);
    std::string other_build = k_listing;
    // Only the build changes from "one" to "two", five characters with the quotes in both cases.
    // Machine names and settings stay equal, so the refusal can only come from comparing the
    // listing itself.
    other_build.replace(other_build.find("\"one\""), 5, "\"two\"");
    write_file(path("given.xml"), other_build);
    const auto r = run_runner(options({{"resume", "1"}}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("these differ from it: the listing\n"), std::string::npos) << r.out;
}

// A resumed pass reads the journal and appends to it, so anything but a plain file has to be
// refused before it is opened for use. Through a link the runner would write to a file elsewhere,
// and opening a pipe can block until another process opens its other end.
TEST_F(RunnerReliabilityTest, JournalsThatAreNoPlainFilesAreRefused) {
    ASSERT_EQ(run_runner(options()).exit_code, 0);
    const std::string journal = path("out/vtl_journal.txt");
    const std::string recorded = read_file_text(journal);
    write_file(path("elsewhere"), recorded);
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"a link", [&] { ASSERT_EQ(symlink(path("elsewhere").c_str(), journal.c_str()), 0); }},
        {"a folder", [&] { make_dirs(journal); }},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        // symlink and mkfifo fail when the name is taken, so the journal left by the case before
        // is removed first. For the link case this deletes the link and leaves elsewhere in place.
        remove_all(journal);
        c.make();
        const auto r = run_runner(options({{"resume", "1"}}));
        EXPECT_EQ(r.exit_code, 1) << c.name << r.out;
        EXPECT_NE(r.out.find("could not resume the pass: '" + std::string("out/vtl_journal.txt") +
                             "' is not a plain file\n"),
                  std::string::npos)
            << c.name << r.out;
    }
    // The link's target still has its recorded text, so the refused passes wrote nothing through
    // the link.
    EXPECT_EQ(read_file_text(path("elsewhere")), recorded);
    // An index past what a number holds is no index: that machine is tested again.
    remove_all(journal);
    // Keeps the heading and settings up to the newline before "0 m0", then writes the machine
    // lines anew. The index 18446744073709551619 is 2^64 + 3: a 64-bit number that wrapped would
    // turn it into 3, the true index of m3, and m3 would wrongly count as done.
    write_file(journal, recorded.substr(0, recorded.find("\n0 m0\n") + 1) +
                            "0 m0\n1 m1\n2 m2\n18446744073709551619 m3\n4 m4\n5 m5\n");
    const std::size_t calls = test_runs().size();
    EXPECT_EQ(run_runner(options({{"resume", "1"}})).exit_code, 0);
    EXPECT_EQ(machines_tested(calls), (std::set<std::string>{"m3"}));
}

// A shard is complete only if its journal has a line that is exactly "complete". A machine named
// complete ("1 complete") and a machine line whose name ends in that word ("0 xcomplete", as a cut
// write could leave) must not pass for it.
TEST_F(RunnerReliabilityTest, ACutShardJournalIsNeverComplete) {
    make_dirs(path("out"));
    write_file(path("out/vtl_journal.shard1of3.txt"), "vantrel journal 1\n0 a\n1 complete\n");
    write_file(path("out/vtl_journal.shard2of3.txt"), "vantrel journal 1\n0 b\ncomplete\n");
    write_file(path("out/vtl_journal.shard3of3.txt"), "vantrel journal 1\n0 xcomplete\n");
    write_file(path("vantrel.xml"), settings_file(options()));
    const auto r = run({VANTREL_PATH, "--check-shards", "3"}, dir.path(), {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("shard 1/3: incomplete\nshard 2/3: complete\nshard 3/3: incomplete\n"),
              std::string::npos)
        << r.out;
}

// Machine b has an empty sourcefile, and the pass stops there: a is tested, c and d after it are
// not. The rule depends on the position in the whole listing, so a resumed pass that skips a, and
// a shard that was not given b, must still find the same end.
TEST_F(RunnerReliabilityTest, TheStopRuleHoldsForResumedAndShardedPasses) {
    write_file(path("given.xml"),
               "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game name=\"b\" sourcefile=\"\"/>"
               "<game name=\"c\" sourcefile=\"c.c\"/><game name=\"d\" sourcefile=\"d.c\"/></vemu>");
    const auto whole = run_runner(options());
    ASSERT_EQ(whole.exit_code, 0) << whole.out;
    EXPECT_EQ(machines_tested(), (std::set<std::string>{"a"}));
    EXPECT_EQ(run_runner(options({{"resume", "1"}})).exit_code, 0);
    EXPECT_EQ(machines_tested(), (std::set<std::string>{"a"}));

    write_file(path("vantrel.xml"), settings_file(options({{"output_folder", "split"}})));
    ASSERT_EQ(run({VANTREL_PATH, "--prepare"}, dir.path(), environment()).exit_code, 0);
    // Both shards run to a successful end, yet together they test only a. A shard that looked for
    // the stop among its own machines alone could go on to c or d.
    for (const char* shard : {"1/2", "2/2"}) {
        const auto r = run({VANTREL_PATH, "--shard", shard}, dir.path(), environment());
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    EXPECT_EQ(machines_tested(), (std::set<std::string>{"a"}));
    EXPECT_FALSE(exists(path("split/c.xml")));
}

// A rename cannot move files from one file system to another, so results have to reach such a
// folder another way. The outcome must equal that of a pass on the same file system, with no
// rename error reported.
TEST_F(RunnerReliabilityTest, AnOutputFolderOnAnotherFileSystemIsStoredWhole) {
    const std::optional<std::string> second = other_file_system(dir.path());
    if (!second) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const auto expected = reference("reference");
    const scoped_temp_dir other(*second);
    const auto r = run_runner(options({{"output_folder", other / "out"}}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("could not rename"), std::string::npos) << r.out;
    EXPECT_EQ(differences(tree_of(other / "out"), expected), std::vector<std::string>{});
    EXPECT_TRUE(leftovers().empty());
}

// The listing holds m1 at index 0 and again at index 1, with m2 at index 2. The second m1 finds
// out/m1 taken: its result is reported and counted as not saved, and the pass goes on to m2 but
// ends with status 1.
TEST_F(RunnerReliabilityTest, AMachineListedTwiceIsStoredOnceAndTold) {
    write_file(path("given.xml"),
               "<vemu><game name=\"m1\" sourcefile=\"a.c\"/><game name=\"m1\" sourcefile=\"a.c\"/>"
               "<game name=\"m2\" sourcefile=\"a.c\"/></vemu>");
    const auto r = run_runner(options());
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("could not rename 'dummy_root." + process_of(r.out) +
                         "' to 'out/m1': it is there already\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n1 result documents could not be saved\n"), std::string::npos) << r.out;
    // The next machine's document describes its own run only.
    EXPECT_EQ(read_file_text(path("out/m2.xml")).find("\"m1\""), std::string::npos);
    // Index 1 is absent because a machine enters the journal only once its documents are stored.
    // The number is the position in the listing, so m2 keeps 2 although it is the second line.
    EXPECT_EQ(journal_machines(read_file_text(path("out/vtl_journal.txt"))), "0 m1\n2 m2\n");
}

// The rule behind resuming after a full disk is that the journal must never be ahead of the
// documents. A machine that could not be saved stays out of it, so a later resume tests it again
// once there is room.
TEST_F(RunnerReliabilityTest, AFullOutputDiskLosesNothingOnceThereIsRoom) {
    // Made on the ordinary disk before the small one is mounted, so it shows which documents each
    // machine should have.
    const auto expected = reference("reference");
    const scoped_tmpfs disk(path("disk"), "40k");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a file system here (needs root)";
    }
    const option_list settings = options({{"output_folder", "disk/out"}});
    const auto full = run_runner(settings);
    EXPECT_EQ(full.exit_code, 1) << full.out;
    EXPECT_NE(full.out.find(" result documents could not be saved\n"), std::string::npos)
        << full.out;
    // Every machine the journal names has all its documents.
    const std::string journal = read_file_text(path("disk/out/vtl_journal.txt"));
    for (const std::string& line : lines_of(journal_machines(journal))) {
        // A journal line such as "0 m0" is cut after its first space to give the name m0.
        const std::string machine = line.substr(line.find(' ') + 1);
        for (const auto& [name, content] : expected) {
            // Picks the machine's documents at the top of the folder: names that start with the
            // machine, end in .xml and contain no slash. The size check comes first because size()
            // - 4 would wrap around for shorter names. No machine name here is the start of
            // another, so the prefix is unambiguous.
            if (name.rfind(machine, 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".xml") == 0 &&
                name.find('/') == std::string::npos) {
                EXPECT_TRUE(exists(path("disk/out/" + name))) << name;
            }
        }
    }
    ASSERT_TRUE(disk.resize("64m"));
    option_list again = settings;
    again.emplace_back("resume", "1");
    const auto resumed = run_runner(again);
    EXPECT_EQ(resumed.exit_code, 0) << resumed.out;
    // Machines that failed on the full disk are journaled after later ones that fitted, so the
    // order of lines can differ from the reference. The journals are therefore compared as sets,
    // and the files are taken out before the trees are compared.
    auto journal_sorted = [](const std::string& text) {
        std::set<std::string> lines;
        for (const std::string& line : lines_of(journal_machines(text))) {
            lines.insert(line);
        }
        return lines;
    };
    // Copies that can be changed: the lookup with [] and the erase below both need a map that is
    // not const, and `expected` is.
    auto tree = tree_of(path("disk/out"));
    auto wanted = expected;
    EXPECT_EQ(journal_sorted(tree["vtl_journal.txt"]), journal_sorted(wanted["vtl_journal.txt"]));
    tree.erase("vtl_journal.txt");
    wanted.erase("vtl_journal.txt");
    EXPECT_EQ(differences(tree, wanted), std::vector<std::string>{});
}

// Stopping the runner while the emulator is still writing its listing must end that call and leave
// neither the final nor the partial file, since a later resume could take a cut listing for the
// whole one.
TEST_F(RunnerReliabilityTest, ASignalWhileTheListingIsWrittenEndsItsCallAndKeepsNoListing) {
    env.emplace_back("STANDIN_LISTXML", path("given.xml"));
    env.emplace_back("STANDIN_LISTXML_HANG", "60");
    option_list settings = options();
    // Without listxml_file the runner has to ask the emulator itself, with -listxml, which is the
    // call this test interrupts.
    std::erase_if(settings, [](const auto& option) { return option.first == "listxml_file"; });
    write_file(path("vantrel.xml"), settings_file(settings));
    const auto started = std::chrono::steady_clock::now();
    {
        background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                                  path("stderr"));
        ASSERT_TRUE(wait_for_text(path("standin.log"), "arg -listxml\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        runner.signal(SIGTERM);
        // The exit status follows the shell's convention for signals, 128 plus the number: 128 +
        // 15 = 143 for SIGTERM.
        EXPECT_EQ(runner.wait(), 128 + SIGTERM);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    for (const long pid : emulator_pids()) {
        // Signal 0 delivers nothing and only checks whether the process exists, so a result other
        // than 0 means that the emulator is gone.
        EXPECT_NE(kill(static_cast<pid_t>(pid), 0), 0) << pid;
    }
    EXPECT_FALSE(exists(path("out/listxml.xml")));
    EXPECT_FALSE(exists(path("out/.listxml.xml.partial")));
    EXPECT_TRUE(leftovers().empty());
    // The resumed pass writes the listing anew.
    env.pop_back();
    settings.emplace_back("resume", "1");
    const auto resumed = run_runner(settings);
    EXPECT_EQ(resumed.exit_code, 0) << resumed.out;
    EXPECT_EQ(machines_tested().size(), 6u);
}

// 1025 is just past the limit. 4294967304 is 2^32 + 8: cut to 32 bits it would be an acceptable 8,
// so the limit has to be checked before the number is narrowed.
TEST_F(RunnerReliabilityTest, TooManyJobsAreRefused) {
    for (const char* jobs : {"4294967304", "1025"}) {
        const auto r =
            run_runner(options({{"jobs", jobs}, {"output_folder", std::string("out") + jobs}}));
        EXPECT_EQ(r.exit_code, 1) << jobs;
        EXPECT_NE(r.out.find("'jobs' cannot be more than 1024\n"), std::string::npos) << r.out;
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(RunnerReliabilityTest, ASecondRunnerOnTheSameOutputFolderIsRefused) {
    // m0 hangs, which keeps the first runner holding the folder while the others try to get in.
    write_file(path("scenario"), "m0 hang 60\n");
    write_file(path("vantrel.xml"), settings_file(options({{"clear_output_folder", "1"}})));
    background_program first({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                             path("stderr"));
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg m0\n"));
    // Both ways of starting would harm the running pass: resuming would write to the same journal,
    // and clearing would delete its results. The refusal must come before either begins.
    for (const option_list& more :
         {option_list{{"resume", "1"}}, option_list{{"clear_output_folder", "1"}}}) {
        const auto second = run_runner(options(more));
        // The status a script retries on, not a sentence it greps for.
        EXPECT_EQ(second.exit_code, 75);
        EXPECT_NE(second.out.find("output folder 'out' is in use by the runner with process id " +
                                  std::to_string(first.pid()) + "\n"),
                  std::string::npos)
            << second.out;
    }
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 128 + SIGTERM);
    EXPECT_TRUE(leftovers().empty());

    // The shards of a pass share the folder; one shard is run by one runner at a time.
    write_file(path("vantrel.xml"), settings_file(options({{"output_folder", "split"}})));
    ASSERT_EQ(run({VANTREL_PATH, "--prepare"}, dir.path(), environment()).exit_code, 0);
    // The log already holds "arg m0" from the first runner. Without removing it, the wait below
    // would return at once, perhaps before the shard has taken its lock.
    std::remove(path("standin.log").c_str());
    background_program shard({VANTREL_PATH, "--shard", "1/2"}, dir.path(), environment(),
                             path("stdout"), path("stderr"));
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg m0\n"));
    const auto again = run({VANTREL_PATH, "--shard", "1/2"}, dir.path(), environment());
    EXPECT_EQ(again.exit_code, 75);
    EXPECT_NE(again.out.find("shard 1/2 of the output folder 'split' is in use by the runner "
                             "with process id " +
                             std::to_string(shard.pid()) + "\n"),
              std::string::npos)
        << again.out;
    // Shard 2/2 runs to its end while shard 1/2 still hangs on m0, so the lock covers one shard
    // and not the whole folder.
    const auto other = run({VANTREL_PATH, "--shard", "2/2"}, dir.path(), environment());
    EXPECT_EQ(other.exit_code, 0) << other.out;
    shard.signal(SIGTERM);
    EXPECT_EQ(shard.wait(), 128 + SIGTERM);
}

// A starting runner removes the work folders of runners that are gone and keeps those of living
// ones. For a bare process id the process decides; for a name with a host it cannot look the
// process up, so a lock on the vtl_temp folder decides, for the dummy_root folders of that
// instance too.
TEST_F(RunnerReliabilityTest, FoldersOfRunnersThatAreGoneAreRemoved) {
    // A process id that no process has: a runner killed for good.
    const std::string gone = "999999999";
    // The test's own process id, which is certain to be alive throughout the pass.
    const std::string living = std::to_string(getpid());
    for (const std::string& instance : {gone, living}) {
        make_dirs(path("vtl_temp." + instance + "/dummy_ini"));
        make_dirs(path("dummy_root." + instance + "/snap/m"));
        make_dirs(path("dummy_root." + instance + ".3"));
        write_file(path("vtl_temp." + instance + "/dummy_ini/vemu.ini"), "x\n");
        write_file(path("dummy_root." + instance + "/snap/m/0000.png"), "x");
        write_file(path("dummy_root." + instance + ".3/late"), "x");
    }
    // "999999999x" is no process id, so this folder belongs to no runner and must stay, although
    // its name starts like one that is removed.
    make_dirs(path("dummy_root." + gone + "x"));
    write_file(path("dummy_root." + gone + "x/kept"), "not a run folder\n");
    // Shards' runners of another host, whose processes this host cannot see: one whose
    // host went down (its lock is free), one still running there (it holds its lock).
    const std::string dead = "node-b.4242", alive = "node-c.4243";
    for (const std::string& instance : {dead, alive}) {
        make_dirs(path("vtl_temp." + instance + "/dummy_ini"));
        make_dirs(path("dummy_root." + instance + ".1"));
    }
    // `held` keeps the exclusive lock until the test ends, playing the runner on node-c. The
    // folders of node-b have no lock held and may be removed.
    const auto held =
        platform::lock_folder(path("vtl_temp." + alive), platform::lock_kind::exclusive);
    ASSERT_TRUE(held && held->taken());
    const auto r = run_runner(options());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(exists(path("vtl_temp." + dead)));
    EXPECT_FALSE(exists(path("dummy_root." + dead + ".1")));
    EXPECT_TRUE(exists(path("vtl_temp." + alive + "/dummy_ini")));
    EXPECT_TRUE(exists(path("dummy_root." + alive + ".1")));
    for (const std::string& name :
         {"vtl_temp." + gone, "dummy_root." + gone, "dummy_root." + gone + ".3"}) {
        EXPECT_FALSE(exists(path(name))) << name;
    }
    for (const std::string& name :
         {"vtl_temp." + living, "dummy_root." + living, "dummy_root." + living + ".3"}) {
        EXPECT_TRUE(exists(path(name))) << name;
    }
    EXPECT_TRUE(exists(path("dummy_root." + gone + "x/kept")));
}

// When emulator and runner are both being stopped, the emulator may die first and look like an
// ordinary result. The runner must wait briefly before recording it: if its own signal follows,
// the run was cut short and is not stored.
TEST_F(RunnerReliabilityTest, RunsSignalledFromOutsideJustBeforeTheRunnerAreCutShort) {
    write_file(path("scenario"), "m1 hang 60\n");
    write_file(path("vantrel.xml"), settings_file(options()));
    {
        background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                                  path("stderr"));
        ASSERT_TRUE(wait_for_text(path("standin.log"), "arg m1\n"));
        const std::vector<long> pids = emulator_pids();
        ASSERT_FALSE(pids.empty());
        // As a service manager ends the whole service: the emulator first, the runner
        // a moment later.
        kill(static_cast<pid_t>(pids.back()), SIGTERM);
        // Long enough for the runner to notice that its emulator ended, short enough to fall
        // within the time it holds the result back.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        runner.signal(SIGTERM);
        EXPECT_EQ(runner.wait(), 128 + SIGTERM);
    }
    EXPECT_FALSE(exists(path("out/m1.xml")));
    // m1 must be missing from the journal as well as from the folder, or the resumed pass below
    // would skip it and never write m1.xml.
    EXPECT_EQ(journal_machines(read_file_text(path("out/vtl_journal.txt"))), "0 m0\n");
    // A run that a signal from outside ends while the runner goes on is a result as ever.
    write_file(path("scenario"), "m2 hang 60\n");
    write_file(path("vantrel.xml"), settings_file(options({{"resume", "1"}})));
    background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                              path("stderr"));
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg m2\n"));
    // Only the emulator gets the signal this time. The runner goes on and stores the run with exit
    // code 143, which is 128 + 15, and the pass itself ends with 0.
    kill(static_cast<pid_t>(emulator_pids().back()), SIGTERM);
    EXPECT_EQ(runner.wait(), 0);
    EXPECT_NE(read_file_text(path("out/m2.xml")).find("exitcode=\"143\""), std::string::npos);
    EXPECT_TRUE(exists(path("out/m1.xml")));
}

// Clearing must check for a signal between deletions. With 60000 files there is time for the
// signal to arrive midway, and the runner must end without starting a single test.
TEST_F(RunnerReliabilityTest, ASignalEndsTheClearingOfALargeFolderAtOnce) {
    make_dirs(path("out/old"));
    for (int i = 0; i < 60000; ++i) {
        write_file(path("out/old/f" + std::to_string(i)), "");
    }
    write_file(path("out/vtl_journal.txt"), "vantrel journal 1\n");
    write_file(path("vantrel.xml"), settings_file(options({{"clear_output_folder", "1"}})));
    background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                              path("stderr"));
    wait_until_gone(path("out/vtl_journal.txt"));
    runner.signal(SIGTERM);
    EXPECT_EQ(runner.wait(), 128 + SIGTERM);
    // It stopped in the middle: most of the old files are still there.
    EXPECT_TRUE(exists(path("out/old/f59999")));
    EXPECT_NE(read_file_text(path("stdout")).find("interrupted by signal 15"), std::string::npos);
    EXPECT_TRUE(test_runs().empty());
    EXPECT_TRUE(leftovers().empty());
}

namespace {

// Eight machines, and an earlier pass's figures in "earlier" that make m0, the first of the
// listing, the shortest: longest first hands it out last.
const char* const k_eight = R"(<?xml version="1.0"?>
<vemu build="one" vemuconfig="10">
  <game name="m0" sourcefile="a.c"/><game name="m1" sourcefile="a.c"/>
  <game name="m2" sourcefile="a.c"/><game name="m3" sourcefile="a.c"/>
  <game name="m4" sourcefile="a.c"/><game name="m5" sourcefile="a.c"/>
  <game name="m6" sourcefile="a.c"/><game name="m7" sourcefile="a.c"/>
</vemu>
)";

std::string earlier_figures() {
    std::string text = std::string(k_figures_heading) + "\n";
    for (int i = 0; i < 8; ++i) {
        const std::string m = "m" + std::to_string(i);
        text += m + "\t" + m + ".xml\t" + (i == 0 ? "0.001" : "1.000") + "\t0.001\t1000\texited\n";
    }
    return text;
}

}  // namespace

// Killed or interrupted after six of eight machines are done, while the two handed out
// last still run, a pass keeps all six in its journal whatever order they were handed out
// in, one host or a shard alike; resumed, it tests only the two that were not done, and its
// folder is that of a pass that was never ended.
TEST_F(RunnerReliabilityTest, LongestFirstKeepsEveryFinishedMachineWhenEnded) {
    write_file(path("eight.xml"), k_eight);
    make_dirs(path("earlier"));
    write_file(path("earlier/vtl_figures.txt"), earlier_figures());
    // With two jobs the seven equal machines go out in listing order and m0 comes last. When m7
    // and m0 hang, one on each job, m1 to m6 are already done.
    const option_list eight = options({{"listxml_file", "eight.xml"},
                                       {"jobs", "2"},
                                       {"figures_folder", "earlier"},
                                       {"use_bios", "0"}});
    // Works like options() but starts from `eight`, so the settings common to all cases are given
    // once.
    const auto with = [&](const option_list& more) {
        option_list all = eight;
        for (const auto& [key, value] : more) {
            std::erase_if(all, [&key](const auto& option) { return option.first == key; });
            all.emplace_back(key, value);
        }
        return all;
    };
    write_file(path("scenario"), "* sleepms 50\n");
    ASSERT_EQ(run_runner(with({{"output_folder", "reference"}})).exit_code, 0);
    const auto expected = tree_of(path("reference"));
    const struct {
        const char* name;
        bool shard;
        int signal_number;
    } cases[] = {
        {"one host, interrupted", false, SIGINT},
        {"one host, killed", false, SIGKILL},
        {"a shard, interrupted", true, SIGINT},
        {"a shard, killed", true, SIGKILL},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = "ended" + std::to_string(++n);
        const std::string journal =
            path(out + (c.shard ? "/vtl_journal.shard1of1.txt" : "/vtl_journal.txt"));
        write_file(path("vantrel.xml"), settings_file(with({{"output_folder", out}})));
        std::vector<std::string> role;
        if (c.shard) {
            ASSERT_EQ(run({VANTREL_PATH, "--prepare"}, dir.path(), environment()).exit_code, 0);
            role = {"--shard", "1/1"};
        }
        // The hangs are set only now, after the reference pass and, for a shard, after the
        // preparation.
        write_file(path("scenario"), "* sleepms 50\nm0 hang 60\nm7 hang 60\n");
        {
            std::vector<std::string> arguments{VANTREL_PATH};
            arguments.insert(arguments.end(), role.begin(), role.end());
            background_program runner(arguments, dir.path(), environment(), path("stdout"),
                                      path("stderr"));
            for (int i = 1; i <= 6; ++i) {
                // The space before the name and the newline after it make the match a whole name
                // at the end of a line. All six must be in the journal before the signal is sent,
                // so the expected content below does not depend on timing.
                ASSERT_TRUE(wait_for_text(journal, " m" + std::to_string(i) + "\n"))
                    << c.name << "\n"
                    << read_file_text(journal) << read_file_text(path("stdout"));
            }
            runner.signal(c.signal_number);
            EXPECT_EQ(runner.wait(), 128 + c.signal_number) << c.name;
        }
        end_emulators();
        // The numbers are positions in the listing, not in the order of handing out: m1 went first
        // but is recorded as 1. The gap at 0 must be kept, as a journal that assumed an unbroken
        // start would lose all six.
        EXPECT_EQ(journal_machines(read_file_text(journal)), "1 m1\n2 m2\n3 m3\n4 m4\n5 m5\n6 m6\n")
            << c.name;
        // SIGKILL cannot be caught, so only the interrupted runner can still print how far it got.
        if (c.signal_number == SIGINT) {
            EXPECT_NE(read_file_text(path("stdout")).find(" - 6 of 8 machines finished;"),
                      std::string::npos)
                << c.name << read_file_text(path("stdout"));
        }
        // Takes the hangs away, or the resumed pass would be held up by m0 and m7 again.
        write_file(path("scenario"), "* sleepms 50\n");
        const std::size_t calls = test_runs().size();
        std::vector<std::string> resumed{VANTREL_PATH, "--resume"};
        resumed.insert(resumed.end(), role.begin(), role.end());
        const auto r = run(resumed, dir.path(), environment());
        EXPECT_EQ(r.exit_code, 0) << c.name << r.out;
        EXPECT_EQ(machines_tested(calls), (std::set<std::string>{"m0", "m7"})) << c.name;
        // A shard keeps a journal under its own name, so its folder cannot equal that of the
        // reference pass, which ran on one host.
        if (!c.shard) {
            EXPECT_EQ(differences(tree_of(path(out)), expected), std::vector<std::string>{})
                << c.name;
        }
    }
}

// A run that a signal the runner did not send ends is measured to its end: the moment the
// runner holds it back, to tell a service manager's stop, is the runner's, not the run's.
TEST_F(RunnerReliabilityTest, ARunEndedFromOutsideIsMeasuredToItsEnd) {
    write_file(path("vantrel.xml"), settings_file(options({{"clear_output_folder", "1"}})));
    for (const int signal_number : {SIGKILL, SIGTERM, SIGHUP}) {
        write_file(path("scenario"), "m1 hang 60\n");
        // Each round must wait for its own start of m1; a line left from the round before would
        // end the wait too early and pick an emulator that is already gone.
        std::remove(path("standin.log").c_str());
        const auto started = std::chrono::steady_clock::now();
        background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                                  path("stderr"));
        ASSERT_TRUE(wait_for_text(path("standin.log"), "arg m1\n"));
        kill(static_cast<pid_t>(emulator_pids().back()), signal_number);
        EXPECT_EQ(runner.wait(), 0) << signal_number;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
        std::string line;
        for (const std::string& l : lines_of(read_file_text(path("out/vtl_figures.txt")))) {
            // The tab after the name keeps this from matching another machine whose name begins
            // with m1.
            if (l.rfind("m1\t", 0) == 0) {
                line = l;
            }
        }
        const std::optional<run_figures> f = parse_figures_line(line);
        ASSERT_TRUE(f.has_value()) << line;
        EXPECT_EQ(f->end.text(), "signal " + std::to_string(signal_number));
        // The whole pass took the run, the second it was held back, and the rest.
        EXPECT_LE(f->wall_ms + 900, took) << signal_number << ": " << line;
    }
}

// A figures file that is a link, which a pass would start anew, is refused as the journal
// is, and what it points to is left as it is: a pass resumed without its journal, with an
// empty one, and a shard resumed without its journal.
TEST_F(RunnerReliabilityTest, AFiguresFileThatIsALinkIsRefusedAndItsTargetKept) {
    const struct {
        const char* name;
        bool shard;
        bool empty_journal;
    } cases[] = {
        {"no journal", false, false},
        {"an empty journal", false, true},
        {"a shard without its journal", true, false},
    };
    for (const auto& c : cases) {
        remove_all(path("out"));
        write_file(path("elsewhere"), "precious\n");
        write_file(path("vantrel.xml"), settings_file(options({{"resume", "1"}})));
        std::vector<std::string> arguments{VANTREL_PATH};
        std::string figures = path("out/vtl_figures.txt");
        if (c.shard) {
            // The preparation must come before the link is made, because the shard needs a
            // prepared folder and only the shard's own start is under test here.
            ASSERT_EQ(run({VANTREL_PATH, "--prepare"}, dir.path(), environment()).exit_code, 0);
            arguments = {VANTREL_PATH, "--shard", "1/2"};
            figures = path("out/vtl_figures.shard1of2.txt");
        }
        make_dirs(path("out"));
        if (c.empty_journal) {
            write_file(path("out/vtl_journal.txt"), "");
        }
        ASSERT_EQ(symlink(path("elsewhere").c_str(), figures.c_str()), 0);
        const auto r = run(arguments, dir.path(), environment());
        EXPECT_EQ(r.exit_code, 1) << c.name << r.out;
        EXPECT_NE(r.out.find("is not a plain file"), std::string::npos) << c.name << r.out;
        // Starting a figures file anew would truncate whatever the link points to, so the
        // unchanged text shows that the refusal came before the file was opened for writing.
        EXPECT_EQ(read_file_text(path("elsewhere")), "precious\n") << c.name;
    }
}

// A file named like a figures file that is none, of any size, costs no more than its first
// line: a sparse file of 2 GiB in the figures folder, under a limit of 1 GiB of address
// space, and the pass goes on as one without an earlier pass.
TEST_F(RunnerReliabilityTest, AHugeFileNamedLikeFiguresIsPassedOver) {
    make_dirs(path("earlier"));
    const std::string huge = path("earlier/vtl_figures.shard1of2.txt");
    write_file(huge, "");
    // Extends the file without writing data, so it takes hardly any disk space. It reads as zero
    // bytes with no newline, which means that reading its first line without a bound would take in
    // all 2 GiB. The 64-bit constant is needed because 2 << 30 does not fit a 32-bit int.
    ASSERT_EQ(truncate(huge.c_str(), std::int64_t{2} << 30), 0);
    write_file(path("vantrel.xml"), settings_file(options({{"figures_folder", "earlier"}})));
    const auto r = run(within_address_space({VANTREL_PATH}, 1048576), dir.path(), environment());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nfinished\n"), std::string::npos) << r.out;
    EXPECT_TRUE(leftovers().empty());
}

// A pass across hosts into the folder of the pass before: the preparation keeps that pass's
// figures for the shards, however it clears the folder, so that each shard hands its
// longest machines out first.
TEST_F(RunnerReliabilityTest, ShardsHandOutLongestFirstFromThePassBefore) {
    // m4 sleeps 400 ms and so becomes the longest machine in the figures of the first pass. It is
    // fifth in the listing, so seeing it first later can only come from those figures.
    write_file(path("scenario"), "* snapshots 0\nm4 sleepms 400\n");
    const option_list settings = options({{"use_bios", "0"}, {"clear_output_folder", "1"}});
    ASSERT_EQ(run_runner(settings).exit_code, 0);
    // The order matters: the preparation clears the folder and sets the old figures aside, and the
    // shard then reads them to order its machines.
    for (const char* role : {"--prepare", "--shard"}) {
        const std::size_t calls = test_runs().size();
        std::vector<std::string> arguments{VANTREL_PATH, role};
        if (std::string(role) == "--shard") {
            arguments.emplace_back("1/1");
        }
        const auto r = run(arguments, dir.path(), environment());
        ASSERT_EQ(r.exit_code, 0) << role << r.out;
        if (std::string(role) == "--shard") {
            const auto runs = test_runs();
            // Stops the test if the shard made no call, since runs[calls], its first call, would
            // then be past the end.
            ASSERT_GT(runs.size(), calls);
            EXPECT_EQ(runs[calls].args.at(0), "m4") << r.out;
        }
    }
    EXPECT_TRUE(exists(path("out/vtl_figures.earlier.txt")));
}
