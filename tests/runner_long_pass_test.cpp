// Long passes: several machines at once, a time limit per run, interruption by a signal,
// a pass killed and resumed, and the progress line.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

// Machines with every kind of variant the vemu flavour has, some slow so that a parallel
// pass finishes them out of order.
const char* const k_listing = R"(<?xml version="1.0"?>
<vemu build="t" vemuconfig="10">
  <game name="m0" sourcefile="a.c"><biosset name="v1"/><biosset name="v2"/></game>
  <game name="m1" sourcefile="a.c"/>
  <game name="m2" sourcefile="b.c">
    <dipswitch name="Lives" tag="DSW" mask="3">
      <dipvalue name="3" value="0" default="yes"/><dipvalue name="5" value="1" default="no"/>
      <dipvalue name="7" value="2" default="no"/>
    </dipswitch>
  </game>
  <game name="m3" sourcefile="b.c"><driver savestate="supported"/></game>
  <game name="m4" sourcefile="c.c"/>
  <game name="m5" sourcefile="c.c"/>
  <game name="m6" sourcefile="d.c"/>
  <game name="m7" sourcefile="d.c"/>
</vemu>
)";

const char* const k_slow_first = "m0 sleepms 400\nm2 sleepms 250\nm3 sleepms 100\n";

}  // namespace

class RunnerLongPassTest : public runner_test {
  protected:
    // Runs vantrel with standard error on a terminal of that size (none: the system's) and
    // standard output, the log, into "stdout"; gives what the terminal showed.
    std::string on_a_terminal(winsize* size) const {
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, size);
        if (pid < 0) {
            ADD_FAILURE() << "forkpty";
            return "";
        }
        if (pid == 0) {
            const int log = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log < 0 || dup2(log, STDOUT_FILENO) < 0 || chdir(dir.path().c_str()) != 0) {
                _exit(126);
            }
            for (const auto& [name, value] : environment()) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            execl(VANTREL_PATH, VANTREL_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string seen;
        for (;;) {
            pollfd p{terminal, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(terminal);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return seen;
    }
    void SetUp() override {
        mark_runs = false;
        write_file(path("given.xml"), k_listing);
        scenario("");
    }
    void TearDown() override { end_emulators(); }
    void scenario(const std::string& text) {
        write_file(path("scenario"), text);
        env.emplace_back("STANDIN_SCENARIO", path("scenario"));
    }
    option_list options(const option_list& more) const {
        option_list all = base_options();
        all.emplace_back("listxml_file", "given.xml");
        all.emplace_back("use_bios", "1");
        all.emplace_back("use_dipswitches", "1");
        all.emplace_back("use_autosave", "1");
        all.emplace_back("store_output", "1");
        // A later value replaces an earlier one: the reader takes the first it finds.
        for (const auto& [key, value] : more) {
            std::erase_if(all, [&key](const auto& option) { return option.first == key; });
            all.emplace_back(key, value);
        }
        return all;
    }
};

TEST_F(RunnerLongPassTest, ParallelPassWritesWhatASerialPassWrites) {
    scenario(k_slow_first);
    const std::vector<std::pair<std::string, option_list>> sections{
        {"serial", {{"output_folder", "serial"}}},
        {"parallel", {{"output_folder", "parallel"}, {"jobs", "4"}}},
        {"all", {{"output_folder", "all"}, {"jobs", "0"}}}};
    const auto serial = run_runner(options({}), {"serial"}, sections);
    ASSERT_EQ(serial.exit_code, 0) << serial.out;
    const auto serial_tree = tree_of(path("serial"));
    EXPECT_GT(serial_tree.size(), 20u);
    EXPECT_TRUE(serial_tree.count("m3_") == 0 && serial_tree.count("m3.xml") == 1);
    for (const char* section : {"parallel", "all"}) {
        const auto parallel = run_runner(options({}), {section}, sections);
        ASSERT_EQ(parallel.exit_code, 0) << parallel.out;
        EXPECT_EQ(comparable_log(parallel.out), comparable_log(serial.out)) << section;
        EXPECT_EQ(differences(tree_of(path(section)), serial_tree), std::vector<std::string>{})
            << section;
        EXPECT_TRUE(leftovers().empty());
    }
    // The machines ran side by side: the slow first machine was not waited for.
    const auto calls = test_runs();
    EXPECT_EQ(calls.size(), 3 * 12u);
}

// The test runs' times as the stand-in logged them: machine, start and end in ms.
std::vector<std::tuple<std::string, long long, long long>> run_times(const std::string& path) {
    std::vector<std::tuple<std::string, long long, long long>> times;
    std::istringstream lines(read_file_text(path));
    std::string machine;
    long long start = 0;
    long long end = 0;
    while (lines >> machine >> start >> end) {
        times.emplace_back(machine, start, end);
    }
    return times;
}

TEST_F(RunnerLongPassTest, ASlowMachineDoesNotHoldUpTheOthers) {
    scenario("m0 sleepms 2000\n");
    env.emplace_back("STANDIN_TIMES", path("times"));
    const std::vector<std::pair<std::string, option_list>> sections{
        {"serial", {{"output_folder", "serial"}}},
        {"parallel", {{"output_folder", "parallel"}, {"jobs", "4"}}}};
    const auto serial = run_runner(options({}), {"serial"}, sections);
    ASSERT_EQ(serial.exit_code, 0) << serial.out;
    std::remove(path("times").c_str());
    const auto parallel = run_runner(options({}), {"parallel"}, sections);
    ASSERT_EQ(parallel.exit_code, 0) << parallel.out;
    EXPECT_EQ(comparable_log(parallel.out), comparable_log(serial.out));
    EXPECT_EQ(differences(tree_of(path("parallel")), tree_of(path("serial"))),
              std::vector<std::string>{});
    // Every run of the quick machines ended while the slow one still ran.
    long long slow_end = 0;
    for (const auto& [machine, start, end] : run_times(path("times"))) {
        if (machine == "m0") {
            slow_end = std::max(slow_end, end);
        }
    }
    std::set<std::string> quick;
    for (const auto& [machine, start, end] : run_times(path("times"))) {
        if (machine != "m0") {
            EXPECT_LT(end, slow_end) << machine;
            quick.insert(machine);
        }
    }
    EXPECT_EQ(quick.size(), 7u);
}

TEST_F(RunnerLongPassTest, KilledWhileASlowMachineRunsAfterLaterOnesAreDone) {
    scenario("m1 sleepms 3000\n");
    env.emplace_back("STANDIN_TIMES", path("times"));
    const std::vector<std::pair<std::string, option_list>> sections{
        {"reference", {{"output_folder", "reference"}}}, {"resume", {{"resume", "1"}}}};
    const auto reference = run_runner(options({{"jobs", "4"}}), {"reference"}, sections);
    ASSERT_EQ(reference.exit_code, 0) << reference.out;
    std::remove(path("times").c_str());

    write_file(path("vantrel.xml"),
               settings_file(options({{"output_folder", "killed"}, {"jobs", "4"}}), sections));
    {
        background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                                  path("stderr"));
        // Each quick machine journaled, in whatever order a busy machine finishes them.
        for (const char* machine : {"m0", "m2", "m3", "m4", "m5", "m6", "m7"}) {
            ASSERT_TRUE(
                wait_for_text(path("killed/vtl_journal.txt"), " " + std::string(machine) + "\n"))
                << machine << "\n"
                << read_file_text(path("stdout"));
        }
        runner.signal(SIGKILL);
        EXPECT_EQ(runner.wait(), 128 + SIGKILL);
    }
    end_emulators();
    // The machines after the slow one are done, and journaled as they were done, though
    // not yet printed: only the slow one is tested again.
    ASSERT_EQ(journal_machines(read_file_text(path("killed/vtl_journal.txt"))),
              "0 m0\n2 m2\n3 m3\n4 m4\n5 m5\n6 m6\n7 m7\n");
    const std::size_t runs_before = test_runs().size();
    const auto resumed =
        run_runner(options({{"output_folder", "killed"}, {"jobs", "4"}}), {"resume"}, sections);
    EXPECT_EQ(resumed.exit_code, 0) << resumed.out;
    std::set<std::string> redone;
    const auto calls = test_runs();
    for (std::size_t i = runs_before; i < calls.size(); ++i) {
        redone.insert(calls[i].args.at(0));
    }
    EXPECT_EQ(redone, (std::set<std::string>{"m1"}));
    EXPECT_EQ(differences(tree_of(path("killed")), tree_of(path("reference"))),
              std::vector<std::string>{});
}

// While alive, this thread (and what it starts) runs on one processor only.
class one_processor {
  public:
    one_processor() {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~one_processor() { sched_setaffinity(0, sizeof saved_, &saved_); }
    one_processor(const one_processor&) = delete;
    one_processor& operator=(const one_processor&) = delete;

  private:
    cpu_set_t saved_;
};

TEST_F(RunnerLongPassTest, ALargeListingReadInPiecesGivesThePassOfOneRead) {
    // Over 8 MiB, so that it is parsed in pieces where there is more than one processor.
    // The expression selects every machine, so that the count and xpath_results.xml show any
    // machine lost or doubled where pieces meet; only three are runnable.
    std::string listing =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE vemu [\n<!ELEMENT vemu (game+)>\n"
        "<!ATTLIST vemu build CDATA #IMPLIED vemuconfig CDATA #IMPLIED>\n"
        "<!ELEMENT game (biosset*)>\n"
        "<!ATTLIST game name CDATA #REQUIRED sourcefile CDATA #IMPLIED runnable (yes|no) \"yes\">\n"
        "<!ELEMENT biosset EMPTY>\n<!ATTLIST biosset name CDATA #REQUIRED>\n]>\n"
        "<vemu build=\"large\" vemuconfig=\"10\">\n";
    for (int i = 0; i < 120000; ++i) {
        const bool runnable = i == 7 || i == 60047 || i == 119999;
        listing += "  <game name=\"g" + std::to_string(i) + "\" sourcefile=\"s" +
                   std::to_string(i % 97) + ".c\"" + (runnable ? "" : " runnable=\"no\"") +
                   "><biosset name=\"v1\"/><biosset name=\"v2\"/></game>\n";
    }
    write_file(path("given.xml"), listing + "</vemu>\n");
    ASSERT_GT(listing.size(), 9u << 20);
    const std::string chosen = "DRIVER_ROOT[@name and not(@name='none')]";
    const std::vector<std::pair<std::string, option_list>> sections{
        {"pieces", {{"output_folder", "pieces"}}},
        {"whole", {{"output_folder", "whole"}}},
        // A position needs the whole tree; the selection is the same.
        {"tree", {{"output_folder", "tree"}, {"xpath_expr", "(" + chosen + ")[position() > 0]"}}}};
    const option_list settings = options({{"xpath_expr", chosen}, {"print_xpath_results", "1"}});
    const auto pieces = run_runner(settings, {"pieces"}, sections);
    ASSERT_EQ(pieces.exit_code, 0) << pieces.out;
    EXPECT_NE(pieces.out.find("XPath found 120000 nodes"), std::string::npos) << pieces.out;
    const auto pieces_tree = tree_of(path("pieces"));
    EXPECT_EQ(pieces_tree.count("xpath_results.xml"), 1u);
    for (const char* section : {"whole", "tree"}) {
        const auto other = [&] {
            const one_processor one;
            return run_runner(settings, {section}, sections);
        }();
        ASSERT_EQ(other.exit_code, 0) << other.out;
        EXPECT_EQ(comparable_log(other.out), comparable_log(pieces.out)) << section;
        EXPECT_EQ(differences(tree_of(path(section)), pieces_tree), std::vector<std::string>{})
            << section;
    }
    EXPECT_EQ(test_runs().size(), 3 * 2 * 3u);  // three machines of two runs, three passes
}

TEST_F(RunnerLongPassTest, StopRuleHoldsWithSeveralJobs) {
    write_file(path("given.xml"),
               "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game name=\"b\" sourcefile=\"\"/>"
               "<game name=\"c\" sourcefile=\"c.c\"/><game name=\"d\" sourcefile=\"d.c\"/>"
               "<game sourcefile=\"x.c\"/></vemu>");
    scenario("a sleepms 300\n");
    const auto r = run_runner(options({{"jobs", "4"}}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("a.c: a\nempty sourcefile\n\nfinished\n"), std::string::npos) << r.out;
    std::vector<std::string> machines;
    for (const invocation& call : test_runs()) {
        machines.push_back(call.args.at(0));
    }
    EXPECT_EQ(machines, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(exists(path("out/c.xml")));
}

TEST_F(RunnerLongPassTest, RunsAreEndedAtTheTimeLimitWithWhatTheyStarted) {
    write_file(path("given.xml"),
               "<vemu><game name=\"hang\" sourcefile=\"h.c\"/>"
               "<game name=\"stubborn\" sourcefile=\"s.c\"/>"
               "<game name=\"quick\" sourcefile=\"q.c\"/>"
               "<game name=\"after\" sourcefile=\"q.c\"/></vemu>");
    scenario(
        "hang stdout before the hang\\n\nhang hang 60\nhang child 60\n"
        "stubborn ignoreterm 1\nstubborn hang 60\n"
        "quick child 60\n");
    const auto r = run_runner(options({{"run_timeout", "1"}}));
    EXPECT_EQ(r.exit_code, 0) << r.out;

    const std::string hang = read_file_text(path("out/hang.xml"));
    EXPECT_NE(hang.find("<result exitcode=\"143\" timeout=\"1\" stdout=\"before the hang&#10;\""),
              std::string::npos)
        << hang;
    const std::string stubborn = read_file_text(path("out/stubborn.xml"));
    EXPECT_NE(stubborn.find("<result exitcode=\"137\" timeout=\"1\""), std::string::npos)
        << stubborn;
    // A run that ends at once has no time limit attribute, and what it started is gone too.
    const std::string quick = read_file_text(path("out/quick.xml"));
    EXPECT_NE(quick.find("<result exitcode=\"0\" stdout="), std::string::npos) << quick;
    for (const char* run : {"hang", "quick"}) {
        const std::string pid_text = read_file_text(path(std::string("out/") + run + "/child.pid"));
        ASSERT_FALSE(pid_text.empty()) << run;
        EXPECT_NE(kill(std::stoi(pid_text), 0), 0) << run;
    }
    // Nothing that was left running wrote into a later run.
    EXPECT_EQ(read_file_text(path("out/after.xml")).find("late"), std::string::npos);
    EXPECT_FALSE(exists(path("out/quick/late")));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RunnerLongPassTest, ASignalEndsThePassCleanly) {
    scenario("* hang 60\n");
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string out = "out" + std::to_string(signal_number);
        write_file(path("vantrel.xml"),
                   settings_file(options({{"output_folder", out}, {"jobs", "2"}})));
        std::remove(path("standin.log").c_str());
        background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                                  path("stderr"));
        // Both slots have an emulator running.
        ASSERT_TRUE(wait_for_text(path("standin.log"), "arg m1\n"))
            << read_file_text(path("stdout"));
        ASSERT_TRUE(wait_for_text(path("stdout"), "a.c: m0 (bios v1)\n"));
        runner.signal(signal_number);
        EXPECT_EQ(runner.wait(), 128 + signal_number);
        const std::string printed = read_file_text(path("stdout"));
        EXPECT_NE(printed.find("\ninterrupted by signal " + std::to_string(signal_number) +
                               " - 0 of 8 machines finished; set 'resume' to 1 to go on with "
                               "the pass\n"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("\nfinished\n"), std::string::npos);
        // No document of a run that was cut short, no folder of the runner's own.
        EXPECT_FALSE(exists(path(out + "/m0_bios00000.xml")));
        EXPECT_FALSE(exists(path(out + "/m1.xml")));
        EXPECT_TRUE(leftovers().empty());
        for (const long pid : emulator_pids()) {
            EXPECT_NE(kill(static_cast<pid_t>(pid), 0), 0) << pid;
        }
    }
}

TEST_F(RunnerLongPassTest, AKilledPassResumesToTheSameFolder) {
    scenario("* sleepms 300\n");
    const std::vector<std::pair<std::string, option_list>> sections{
        {"reference", {{"output_folder", "reference"}}}, {"resume", {{"resume", "1"}}}};
    const auto reference = run_runner(options({{"jobs", "2"}}), {"reference"}, sections);
    ASSERT_EQ(reference.exit_code, 0) << reference.out;
    const auto expected = tree_of(path("reference"));
    EXPECT_EQ(journal_machines(expected.at("vtl_journal.txt")),
              "0 m0\n1 m1\n2 m2\n3 m3\n4 m4\n5 m5\n6 m6\n7 m7\n");

    // Killed in the listing phase, in the first machines, in the middle and near the end.
    for (const int delay_ms : {20, 400, 900, 1500}) {
        const std::string out = "killed" + std::to_string(delay_ms);
        write_file(path("vantrel.xml"),
                   settings_file(options({{"output_folder", out}, {"jobs", "2"}}), sections));
        {
            background_program runner({VANTREL_PATH}, dir.path(), environment(), path("stdout"),
                                      path("stderr"));
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            runner.signal(SIGKILL);
            EXPECT_EQ(runner.wait(), 128 + SIGKILL);
        }
        // Its emulators are left; they go before the pass goes on.
        end_emulators();
        const auto resumed =
            run_runner(options({{"output_folder", out}, {"jobs", "2"}}), {"resume"}, sections);
        EXPECT_EQ(resumed.exit_code, 0) << resumed.out;
        EXPECT_EQ(differences(tree_of(path(out)), expected), std::vector<std::string>{})
            << delay_ms;
    }
}

TEST_F(RunnerLongPassTest, ResumeWithoutAJournalStartsFromTheFirstMachine) {
    const auto r = run_runner(options({{"resume", "1"}}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(journal_machines(read_file_text(path("out/vtl_journal.txt"))),
              "0 m0\n1 m1\n2 m2\n3 m3\n4 m4\n5 m5\n6 m6\n7 m7\n");
    // Run again with resume: every machine is in the journal, nothing runs.
    const std::size_t runs_before = test_runs().size();
    const auto again = run_runner(options({{"resume", "1"}}));
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(test_runs().size(), runs_before);
    EXPECT_EQ(r.err.find("machines"), std::string::npos);  // no terminal, no progress line
}

TEST_F(RunnerLongPassTest, ProgressLineOnATerminal) {
    scenario("* sleepms 100\n");
    write_file(path("vantrel.xml"), settings_file(options({{"jobs", "2"}})));
    const std::string seen = on_a_terminal(nullptr);
    EXPECT_NE(seen.find("\r\033[K0/8 machines, 0 runs, 0 failed, 0:00:0"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("/8 machines, "), std::string::npos);
    EXPECT_NE(seen.find(" left"), std::string::npos);
    // The line is wiped at the end; the log itself went to standard output only.
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K");
    EXPECT_EQ(seen.find("a.c: m1"), std::string::npos);
    EXPECT_NE(read_file_text(path("stdout")).find("a.c: m1\n"), std::string::npos);
}

TEST_F(RunnerLongPassTest, ProgressLineFitsANarrowTerminalAndCountsMachinesDoneUnprinted) {
    scenario("m0 sleepms 2500\n");
    write_file(path("vantrel.xml"), settings_file(options({{"jobs", "4"}})));
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 40;
    const std::string seen = on_a_terminal(&size);
    // Every drawing stays within the 39 columns that do not wrap.
    const std::string wipe = "\r\033[K";
    std::size_t drawings = 0;
    for (std::size_t at = seen.find(wipe); at != std::string::npos; at = seen.find(wipe, at + 1)) {
        const std::size_t from = at + wipe.size();
        const std::size_t end = std::min(seen.find('\r', from), seen.size());
        EXPECT_LE(end - from, 39u) << seen.substr(from, end - from);
        drawings += end > from ? 1 : 0;
    }
    EXPECT_GT(drawings, 0u);
    // The seven quick machines count while the slow first one still runs.
    EXPECT_NE(seen.find(wipe + "7/8 machines, "), std::string::npos) << seen;
}

TEST_F(RunnerLongPassTest, WhatARunStartedEndsWithItInWhateverSessionItWent) {
    write_file(path("given.xml"),
               "<vemu><game name=\"first\" sourcefile=\"a.c\"/>"
               "<game name=\"second\" sourcefile=\"a.c\"/></vemu>");
    scenario("first escape 2\nsecond sleepms 3000\n");
    const auto r = run_runner(options({}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string pid_text = read_file_text(path("out/first/escaped.pid"));
    ASSERT_FALSE(pid_text.empty());
    EXPECT_NE(kill(std::stoi(pid_text), 0), 0);
    // It never wrote into the next run's folder, which the next document describes.
    EXPECT_FALSE(exists(path("out/second/late")));
    EXPECT_EQ(read_file_text(path("out/second.xml")).find("late"), std::string::npos);
    EXPECT_TRUE(leftovers().empty());
}
