// The reruns after a pass (rerun_changed): the runs that changed against the pass before run
// again, a flaky one told from a broken one, the pass's own documents as they were, and a
// pass killed during its reruns resumed without losing or repeating one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

const char* const k_listing = R"(<?xml version="1.0"?>
<nolt build="b" debug="no" vemuconfig="10">
  <machine name="fine" sourcefile="f.c"/>
  <machine name="flaky" sourcefile="f.c"/>
  <machine name="broken" sourcefile="b.c"/>
  <machine name="slow" sourcefile="s.c"/>
</nolt>
)";

}  // namespace

class RunnerRerunsTest : public runner_test {
  protected:
    void SetUp() override {
        mark_runs = false;
        write_file(path("listing.xml"), k_listing);
        // The emulator under test: "flaky" fails every other start (by a count kept beside
        // it); "broken" fails while BROKEN is there; "slow" takes a while once SLOW is.
        write_file(path("emu"), "#!/bin/sh\nscenario=" + path("plain") +
                                    "\ncase \" $* \" in\n"
                                    "  *\" flaky \"*) n=$(cat " +
                                    path("count") +
                                    " 2>/dev/null || echo 0)\n"
                                    "    echo $((n + 1)) > " +
                                    path("count") +
                                    "\n"
                                    "    [ $((n % 2)) = 1 ] && scenario=" +
                                    path("flaky.scenario") +
                                    " ;;\n"
                                    "  *\" broken \"*) [ -e " +
                                    path("BROKEN") + " ] && scenario=" + path("broken.scenario") +
                                    " ;;\n"
                                    "  *\" slow \"*) [ -e " +
                                    path("SLOW") + " ] && scenario=" + path("slow.scenario") +
                                    " ;;\n"
                                    "esac\nSTANDIN_LISTXML=" +
                                    path("listing.xml") +
                                    " STANDIN_SCENARIO=\"$scenario\" exec " STANDIN_PATH
                                    " \"$@\"\n");
        chmod(path("emu").c_str(), 0755);
        write_file(path("plain"), "");
        write_file(path("flaky.scenario"), "flaky exit 1\nflaky stderr sound: underrun\n");
        write_file(path("broken.scenario"), "broken exit 2\nbroken stderr cpu: bad opcode\n");
        write_file(path("slow.scenario"),
                   "slow exit 3\nslow stderr slow: late\nslow sleepms 1500\n");
        // The pass before: all pass (the flaky machine's even start).
        write_file(path("count"), "0");
        const auto reference = run_runner(options("before", {}));
        ASSERT_EQ(reference.exit_code, 0) << reference.out;
    }
    void TearDown() override { end_emulators(); }
    option_list options(const std::string& folder, const option_list& more) const {
        option_list all = {{"executable", path("emu")},
                           {"str", "1"},
                           {"output_folder", folder},
                           {"clear_output_folder", "1"}};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

TEST_F(RunnerRerunsTest, AFlakyRunIsToldFromABrokenOne) {
    write_file(path("BROKEN"), "");
    // Tonight's first start of flaky fails; its reruns pass and fail.
    write_file(path("count"), "1");
    const option_list tonight =
        options("now", {{"rerun_changed", "2"}, {"rerun_reference", "before"}, {"jobs", "2"}});
    const auto r = run_runner(tonight);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("\nruns that changed against 'before': 2, each run again 2 times\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nreruns: 1 flaky on this build (flaky), 1 confirmed (broken)\n"),
              std::string::npos)
        << r.out;
    // The pass's own documents stay as the pass wrote them; the reruns' stand beside them.
    EXPECT_NE(read_file_text(path("now/flaky.xml")).find("exitcode=\"1\""), std::string::npos);
    for (const char* rerun : {"flaky.1.xml", "flaky.2.xml", "broken.1.xml", "broken.2.xml"}) {
        EXPECT_TRUE(exists(path("now/vtl_reruns/") + rerun)) << rerun;
    }
    EXPECT_FALSE(exists(path("now/vtl_reruns/fine.1.xml")));
    const std::string figures = read_file_text(path("now/vtl_reruns/vtl_figures.txt"));
    EXPECT_NE(figures.find("\tflaky.2.xml\t"), std::string::npos) << figures;
    EXPECT_TRUE(leftovers().empty());

    // Without reruns the pass is as it always was: no line of them, no folder.
    write_file(path("count"), "1");
    const auto plain = run_runner(options("plain-now", {}));
    ASSERT_EQ(plain.exit_code, 0) << plain.out;
    EXPECT_EQ(plain.out.find("runs that changed"), std::string::npos) << plain.out;
    EXPECT_FALSE(exists(path("plain-now/vtl_reruns")));
}

// A pass ended during its reruns goes on with them when resumed: each rerun made once.
TEST_F(RunnerRerunsTest, APassKilledDuringItsRerunsResumesThem) {
    write_file(path("SLOW"), "");
    const option_list tonight =
        options("now", {{"rerun_changed", "3"}, {"rerun_reference", "before"}});
    write_file(path("vantrel.xml"), settings_file(tonight));
    std::remove(path("standin.log").c_str());
    background_program first({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                             path("stderr"));
    // The first rerun of slow is kept; the runner is ended during the second.
    ASSERT_TRUE(wait_for_text(path("now/vtl_journal.txt"), "rerun slow.1.xml\n", 60));
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg slow\n"));
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 128 + SIGTERM);
    const auto resumed = run_runner(
        options("now", {{"rerun_changed", "3"}, {"rerun_reference", "before"}, {"resume", "1"}}));
    ASSERT_EQ(resumed.exit_code, 0) << resumed.out;
    EXPECT_NE(resumed.out.find("reruns: 1 flaky on this build (flaky), 1 confirmed (slow)"),
              std::string::npos)
        << resumed.out;
    const std::string journal = read_file_text(path("now/vtl_journal.txt"));
    for (const char* rerun : {"slow.1.xml", "slow.2.xml", "slow.3.xml"}) {
        const std::string line = std::string("\nrerun ") + rerun + "\n";
        const std::size_t at = journal.find(line);
        EXPECT_NE(at, std::string::npos) << journal;
        EXPECT_EQ(journal.find(line, at + 1), std::string::npos) << rerun << " twice:\n" << journal;
        EXPECT_TRUE(exists(path("now/vtl_reruns/") + rerun)) << rerun;
    }
    EXPECT_TRUE(leftovers().empty());
}

// Each shard of a pass across hosts reruns its own runs.
TEST_F(RunnerRerunsTest, EachShardRerunsItsOwn) {
    write_file(path("BROKEN"), "");
    const option_list tonight =
        options("split", {{"rerun_changed", "1"}, {"rerun_reference", "before"}});
    write_file(path("vantrel.xml"), settings_file(tonight));
    ASSERT_EQ(run({VANTREL_PATH, "--prepare"}, dir.path(), environment()).exit_code, 0);
    std::string said;
    for (const char* shard : {"1/2", "2/2"}) {
        const auto r = run({VANTREL_PATH, "--shard", shard}, dir.path(), environment());
        ASSERT_EQ(r.exit_code, 0) << r.out;
        said += r.out;
    }
    // broken is of one shard: run again there alone.
    const std::string line = "reruns: 0 flaky on this build, 1 confirmed (broken)\n";
    const std::size_t first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("confirmed (broken)", first + line.size()), std::string::npos) << said;
    EXPECT_TRUE(exists(path("split/vtl_reruns/broken.1.xml")));
    ASSERT_EQ(run({VANTREL_PATH, "--check-shards", "2"}, dir.path(), environment()).exit_code, 0);
}
