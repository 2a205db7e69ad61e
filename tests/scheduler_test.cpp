#include "runner/pass/scheduler.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "common/platform.hpp"
#include "runner/pass/progress_line.hpp"
#include "test_support.hpp"

using namespace test_support;

namespace {

// One test run as the stand-in timed it, in milliseconds of the monotonic clock.
struct timed_run {
    long long start;
    long long end;
};

std::multimap<std::string, timed_run> read_times(const std::string& path) {
    std::multimap<std::string, timed_run> runs;
    std::istringstream lines(read_file_text(path));
    std::string machine;
    timed_run run{};
    while (lines >> machine >> run.start >> run.end) {
        runs.emplace(machine, run);
    }
    return runs;
}

// The journal's lines, which name the machines in the order they were done, in their order.
std::string journal_lines(const std::string& path) {
    std::vector<std::string> lines = lines_of(read_file_text(path));
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) {
        sorted += line + "\n";
    }
    return sorted;
}

}  // namespace

// The machines of a pass run straight through the scheduler, with the stand-in emulator.
class SchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_cwd_ = *platform::current_directory();
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        pass.settings.executable = STANDIN_PATH;
        pass.settings.output_folder = "out";
        pass.settings.str = "30";
        pass.place.start_directory = dir.path();
        pass.place.process_id = pass.place.instance = "1";
        pass.place.pause_file = "pause.1";
        pass.temp_folder = dir / "tmp";
        pass.ini_folder = dir / "tmp/dummy_ini";
        environment.ini_folder = pass.ini_folder;
        environment.ini_name = "vemu.ini";
        environment.listing.app_type = flavour::vemu;
        make_dirs(dir / "out");
        make_dirs(dir / "tmp/dummy_ini");
        ASSERT_TRUE(platform::set_environment("STANDIN_SCENARIO", dir / "scenario"));
        ASSERT_TRUE(platform::set_environment("STANDIN_TIMES", dir / "times"));
        for (int i = 0; i < 6; ++i) {
            driver_info driver;
            driver.name = "m" + std::to_string(i);
            driver.sourcefile = "s.c";
            drivers.push_back(driver);
        }
    }
    void TearDown() override {
        ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
        unsetenv("STANDIN_SCENARIO");
        unsetenv("STANDIN_TIMES");
    }
    // The pass's log.
    std::string run(int slots, const waiting_bound& bound) {
        pass.slot_count = slots;
        pass_journal journal((dir / "out/vtl_journal.txt"));
        figures_file figures((dir / "out/vtl_figures.txt"));
        pass_totals totals;
        process_supervisor supervisor;
        std::optional<runner_end> end;
        const std::string out = capture_stdout([&] {
            end = run_machines(pass, environment, drivers, supervisor, journal, figures, totals,
                               bound);
        });
        EXPECT_FALSE(end.has_value());
        EXPECT_EQ(totals.machines_finished, drivers.size());
        return out;
    }

    scoped_temp_dir dir;
    std::string saved_cwd_;
    pass_plan pass;
    run_environment environment;
    driver_list drivers;
};

TEST_F(SchedulerTest, AtTheBoundOfWaitingMachinesHandOutWaitsAndNothingIsLost) {
    write_file(dir / "scenario", "* snapshots 0\nm0 sleepms 1500\n");
    const std::string serial = run(1, {});
    const std::string expected_journal = "0 m0\n1 m1\n2 m2\n3 m3\n4 m4\n5 m5\n";
    ASSERT_EQ(journal_lines(dir / "out/vtl_journal.txt"), expected_journal);
    const struct {
        const char* name;
        waiting_bound bound;
        bool later_ones_wait;  // m3 to m5 start only once m0 is done
    } cases[] = {
        {"one machine waiting", {1, std::size_t{1} << 20}, true},
        {"one byte of log waiting", {1000, 1}, true},
        {"the pass's bound", {}, false},
    };
    for (const auto& c : cases) {
        std::remove((dir / "times").c_str());
        std::remove((dir / "out/vtl_journal.txt").c_str());
        EXPECT_EQ(run(3, c.bound), serial) << c.name;
        EXPECT_EQ(journal_lines(dir / "out/vtl_journal.txt"), expected_journal) << c.name;
        const auto times = read_times(dir / "times");
        ASSERT_EQ(times.size(), drivers.size()) << c.name;
        const long long slow_end = times.find("m0")->second.end;
        for (const char* later : {"m3", "m4", "m5"}) {
            EXPECT_TRUE(exists(dir / (std::string("out/") + later + ".xml"))) << c.name;
            EXPECT_EQ(times.find(later)->second.start >= slow_end, c.later_ones_wait)
                << c.name << ": " << later;
        }
    }
}

// With an earlier pass's figures the longest machines start first, and the pass prints and
// saves as in driver-list order, and journals every machine; at the bound of waiting machines the
// first machine not yet printed starts whatever the order says.
TEST_F(SchedulerTest, EarlierFiguresHandTheLongestMachinesOutFirst) {
    write_file(dir / "scenario", "* snapshots 0\nm4 sleepms 600\nm2 sleepms 300\n");
    const std::string serial = run(1, {});
    const std::string expected_journal = "0 m0\n1 m1\n2 m2\n3 m3\n4 m4\n5 m5\n";
    const struct {
        const char* name;
        std::unordered_map<std::string, std::int64_t> earlier;
        waiting_bound bound;
        // The two machines that start at once in the two slots, and the one after them.
        std::set<std::string> first;
        std::string third;
    } cases[] = {
        {"longest first", {{"m4", 600}, {"m2", 300}}, {}, {"m4", "m2"}, "m0"},
        // m0 has no figure and so comes last, but every machine done waits for it.
        {"at the bound",
         {{"m1", 50}, {"m2", 40}, {"m3", 30}, {"m4", 20}, {"m5", 10}},
         {1, std::size_t{1} << 20},
         {"m1", "m2"},
         "m0"},
    };
    for (const auto& c : cases) {
        std::remove((dir / "times").c_str());
        std::remove((dir / "out/vtl_journal.txt").c_str());
        pass.earlier_wall_ms = c.earlier;
        EXPECT_EQ(run(2, c.bound), serial) << c.name;
        EXPECT_EQ(journal_lines(dir / "out/vtl_journal.txt"), expected_journal) << c.name;
        std::vector<std::pair<long long, std::string>> starts;
        for (const auto& [machine, times] : read_times(dir / "times")) {
            starts.emplace_back(times.start, machine);
        }
        ASSERT_EQ(starts.size(), drivers.size()) << c.name;
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ((std::set<std::string>{starts[0].second, starts[1].second}), c.first) << c.name;
        EXPECT_EQ(starts[2].second, c.third) << c.name;
    }
    pass.earlier_wall_ms.clear();
}

TEST(ProgressLine, TextIsCutToWholePartsThatFit) {
    const std::string text = "7/8 machines, 14 runs, 0 failed, 0:00:02 elapsed, 0:00:01 left";
    const struct {
        int columns;
        const char* expected;
    } cases[] = {
        {0, "7/8 machines, 14 runs, 0 failed, 0:00:02 elapsed, 0:00:01 left"},
        {200, "7/8 machines, 14 runs, 0 failed, 0:00:02 elapsed, 0:00:01 left"},
        {static_cast<int>(text.size()) + 1,
         "7/8 machines, 14 runs, 0 failed, 0:00:02 elapsed, 0:00:01 left"},
        {static_cast<int>(text.size()), "7/8 machines, 14 runs, 0 failed, 0:00:02 elapsed"},
        {40, "7/8 machines, 14 runs, 0 failed"},
        {14, "7/8 machines"},
        {8, "7/8 mac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitted_progress_text(text, c.columns), c.expected) << c.columns;
    }
}

TEST(ProgressLine, TheEstimateComesFromTheMachinesStillToDo) {
    const auto at = [](std::int64_t started, std::optional<std::int64_t> expected) {
        return machine_at_work{started, expected};
    };
    const struct {
        const char* what;
        work_left w;
        std::int64_t now;
        std::optional<std::int64_t> average, left;
    } cases[] = {
        {"nothing to estimate from yet", {{at(0, std::nullopt)}, 0, 3, 2}, 1000, {}, {}},
        {"the pass before's figures before any machine is done",
         {{at(0, 60000), at(0, 20000)}, 40000, 0, 2},
         10000,
         {},
         50000},
        // Four machines of 10 s each left for two slots, two at work for 4 s.
        {"the average of this pass", {{at(0, {}), at(0, {})}, 0, 2, 2}, 4000, 10000, 16000},
        // The last machine runs long: never "0:00:00" while it still runs, and its own
        // figure from the pass before bounds the time.
        {"the last machine, known", {{at(0, 50000)}, 0, 0, 15}, 32000, 1000, 18000},
        {"the last machine, past its figure", {{at(0, 20000)}, 0, 0, 15}, 40000, 1000, 10000},
        {"the last machine, unknown", {{at(0, {})}, 0, 0, 15}, 40000, 1000, 10000},
        {"done", {{}, 0, 0, 4}, 40000, 1000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(milliseconds_left(c.w, c.now, c.average), c.left) << c.what;
    }
}
