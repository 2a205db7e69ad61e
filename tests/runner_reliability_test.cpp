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

#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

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
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return tree_of(path(folder));
    }
};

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
        wait_until_gone(path("out/vtl_journal.txt"));
        runner.signal(SIGKILL);
        runner.wait();
    }
    // The journal went first: the last pass's documents were still there.
    EXPECT_FALSE(exists(path("out/vtl_journal.txt")));
    EXPECT_TRUE(exists(path("out/m5.xml")));
    end_emulators();
    const std::size_t calls = test_runs().size();
    const auto resumed = run_runner(options({{"resume", "1"}}));
    EXPECT_EQ(resumed.exit_code, 0) << resumed.out;
    EXPECT_EQ(machines_tested(calls), (std::set<std::string>{"m0", "m1", "m2", "m3", "m4", "m5"}));
    EXPECT_EQ(differences(tree_of(path("out")), expected), std::vector<std::string>{});
}

TEST_F(RunnerReliabilityTest, ResumeTakesOnlyAJournalOfTheSamePass) {
    ASSERT_EQ(run_runner(options({{"output_folder", "done"}})).exit_code, 0);
    const std::string journal = read_file_text(path("done/vtl_journal.txt"));
    EXPECT_EQ(journal.rfind("vantrel journal 1\n", 0), 0u) << journal;
    EXPECT_NE(journal.find("\nsetting use_bios 1\n"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("setting jobs"), std::string::npos) << journal;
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
        remove_all(path("out"));
        ASSERT_EQ(std::system(("cp -r '" + path("done") + "' '" + path("out") + "'").c_str()), 0);
        option_list settings = options(c.settings);
        settings.emplace_back("resume", "1");
        const std::size_t calls = test_runs().size();
        const auto r = run_runner(settings);
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.exit_code, 0) << c.name << r.out;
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
    other_build.replace(other_build.find("\"one\""), 5, "\"two\"");
    write_file(path("given.xml"), other_build);
    const auto r = run_runner(options({{"resume", "1"}}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("these differ from it: the listing\n"), std::string::npos) << r.out;
}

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
        remove_all(journal);
        c.make();
        const auto r = run_runner(options({{"resume", "1"}}));
        EXPECT_EQ(r.exit_code, 1) << c.name << r.out;
        EXPECT_NE(r.out.find("could not resume the pass: '" + std::string("out/vtl_journal.txt") +
                             "' is not a plain file\n"),
                  std::string::npos)
            << c.name << r.out;
    }
    EXPECT_EQ(read_file_text(path("elsewhere")), recorded);
    // An index past what a number holds is no index: that machine is tested again.
    remove_all(journal);
    write_file(journal, recorded.substr(0, recorded.find("\n0 m0\n") + 1) +
                            "0 m0\n1 m1\n2 m2\n18446744073709551619 m3\n4 m4\n5 m5\n");
    const std::size_t calls = test_runs().size();
    EXPECT_EQ(run_runner(options({{"resume", "1"}})).exit_code, 0);
    EXPECT_EQ(machines_tested(calls), (std::set<std::string>{"m3"}));
}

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
    for (const char* shard : {"1/2", "2/2"}) {
        const auto r = run({VANTREL_PATH, "--shard", shard}, dir.path(), environment());
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    EXPECT_EQ(machines_tested(), (std::set<std::string>{"a"}));
    EXPECT_FALSE(exists(path("split/c.xml")));
}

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
    EXPECT_EQ(journal_machines(read_file_text(path("out/vtl_journal.txt"))), "0 m1\n2 m2\n");
}

TEST_F(RunnerReliabilityTest, AFullOutputDiskLosesNothingOnceThereIsRoom) {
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
        const std::string machine = line.substr(line.find(' ') + 1);
        for (const auto& [name, content] : expected) {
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
    auto journal_sorted = [](const std::string& text) {
        std::set<std::string> lines;
        for (const std::string& line : lines_of(journal_machines(text))) {
            lines.insert(line);
        }
        return lines;
    };
    auto tree = tree_of(path("disk/out"));
    auto wanted = expected;
    EXPECT_EQ(journal_sorted(tree["vtl_journal.txt"]), journal_sorted(wanted["vtl_journal.txt"]));
    tree.erase("vtl_journal.txt");
    wanted.erase("vtl_journal.txt");
    EXPECT_EQ(differences(tree, wanted), std::vector<std::string>{});
}

TEST_F(RunnerReliabilityTest, ASignalWhileTheListingIsWrittenEndsItsCallAndKeepsNoListing) {
    env.emplace_back("STANDIN_LISTXML", path("given.xml"));
    env.emplace_back("STANDIN_LISTXML_HANG", "60");
    option_list settings = options();
    std::erase_if(settings, [](const auto& option) { return option.first == "listxml_file"; });
    write_file(path("vantrel.xml"), settings_file(settings));
    const auto started = std::chrono::steady_clock::now();
    {
        background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                                  path("stderr"));
        ASSERT_TRUE(wait_for_text(path("standin.log"), "arg -listxml\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        runner.signal(SIGTERM);
        EXPECT_EQ(runner.wait(), 128 + SIGTERM);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    for (const long pid : emulator_pids()) {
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
    write_file(path("scenario"), "m0 hang 60\n");
    write_file(path("vantrel.xml"), settings_file(options({{"clear_output_folder", "1"}})));
    background_program first({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                             path("stderr"));
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg m0\n"));
    for (const option_list& more :
         {option_list{{"resume", "1"}}, option_list{{"clear_output_folder", "1"}}}) {
        const auto second = run_runner(options(more));
        EXPECT_EQ(second.exit_code, 1);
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
    std::remove(path("standin.log").c_str());
    background_program shard({VANTREL_PATH, "--shard", "1/2"}, dir.path(), environment(),
                             path("stdout"), path("stderr"));
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg m0\n"));
    const auto again = run({VANTREL_PATH, "--shard", "1/2"}, dir.path(), environment());
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.out.find("shard 1/2 of the output folder 'split' is in use by the runner "
                             "with process id " +
                             std::to_string(shard.pid()) + "\n"),
              std::string::npos)
        << again.out;
    const auto other = run({VANTREL_PATH, "--shard", "2/2"}, dir.path(), environment());
    EXPECT_EQ(other.exit_code, 0) << other.out;
    shard.signal(SIGTERM);
    EXPECT_EQ(shard.wait(), 128 + SIGTERM);
}

TEST_F(RunnerReliabilityTest, FoldersOfRunnersThatAreGoneAreRemoved) {
    // A process id that no process has: a runner killed for good.
    const std::string gone = "999999999";
    const std::string living = std::to_string(getpid());
    for (const std::string& instance : {gone, living}) {
        make_dirs(path("vtl_temp." + instance + "/dummy_ini"));
        make_dirs(path("dummy_root." + instance + "/snap/m"));
        make_dirs(path("dummy_root." + instance + ".3"));
        write_file(path("vtl_temp." + instance + "/dummy_ini/vemu.ini"), "x\n");
        write_file(path("dummy_root." + instance + "/snap/m/0000.png"), "x");
        write_file(path("dummy_root." + instance + ".3/late"), "x");
    }
    make_dirs(path("dummy_root." + gone + "x"));
    write_file(path("dummy_root." + gone + "x/kept"), "not a run folder\n");
    const auto r = run_runner(options());
    EXPECT_EQ(r.exit_code, 0) << r.out;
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
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        runner.signal(SIGTERM);
        EXPECT_EQ(runner.wait(), 128 + SIGTERM);
    }
    EXPECT_FALSE(exists(path("out/m1.xml")));
    EXPECT_EQ(journal_machines(read_file_text(path("out/vtl_journal.txt"))), "0 m0\n");
    // A run that a signal from outside ends while the runner goes on is a result as ever.
    write_file(path("scenario"), "m2 hang 60\n");
    write_file(path("vantrel.xml"), settings_file(options({{"resume", "1"}})));
    background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                              path("stderr"));
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg m2\n"));
    kill(static_cast<pid_t>(emulator_pids().back()), SIGTERM);
    EXPECT_EQ(runner.wait(), 0);
    EXPECT_NE(read_file_text(path("out/m2.xml")).find("exitcode=\"143\""), std::string::npos);
    EXPECT_TRUE(exists(path("out/m1.xml")));
}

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
