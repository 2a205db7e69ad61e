// The pause file, with a terminal that a key is typed at.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "runner_harness.hpp"

using namespace runner_harness;
using namespace test_support;

namespace {

// Reads from the terminal until the text has appeared or ten seconds have passed.
bool read_until(int terminal, std::string& seen, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            return seen.find(text) != std::string::npos;
        }
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// A runner started on a terminal of its own, ended by its process id when the test ends
// however it ends.
class runner_on_terminal {
  public:
    runner_on_terminal(const std::string& folder,
                       const std::vector<std::pair<std::string, std::string>>& env) {
        pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            for (const auto& [name, value] : env) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, STDERR_FILENO);
            execl(VANTREL_PATH, VANTREL_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~runner_on_terminal() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) {
            close(terminal_);
        }
    }
    runner_on_terminal(const runner_on_terminal&) = delete;
    runner_on_terminal& operator=(const runner_on_terminal&) = delete;

    pid_t pid() const { return pid_; }
    int terminal() const { return terminal_; }
    // Its exit status once it has ended.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int terminal_ = -1;
    bool waited_ = false;
};

}  // namespace

class RunnerPauseTest : public runner_test {
  protected:
    void TearDown() override { end_emulators(); }
};

TEST_F(RunnerPauseTest, EveryRunWaitsForAKeyWhileThePauseFileExists) {
    write_file(
        path("list.xml"),
        "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game name=\"b\" sourcefile=\"b.c\"/></vemu>");
    option_list options = base_options();
    options.emplace_back("listxml_file", "list.xml");
    write_file(path("vantrel.xml"), settings_file(options));

    // The child waits until the pause file, named after its process id, is in place.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(go[1]);
        char ready;
        if (read(go[0], &ready, 1) != 1 || chdir(dir.path().c_str()) != 0) {
            _exit(126);
        }
        setenv("STANDIN_LOG", path("standin.log").c_str(), 1);
        // Only standard output is looked at: the progress line stays off the terminal.
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDERR_FILENO);
        execl(VANTREL_PATH, VANTREL_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(go[0]);
    const std::string pause = path("pause." + std::to_string(pid));
    write_file(pause, "");
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);

    const std::string prompt = "found pause file\r\nplease press any key to continue\r\n";
    std::string seen;
    ASSERT_TRUE(read_until(terminal, seen, prompt)) << seen;
    EXPECT_TRUE(test_runs().empty());
    ASSERT_EQ(write(terminal, "x", 1), 1);
    // The file is still there: the next run stops too.
    ASSERT_TRUE(read_until(terminal, seen, "a.c: a\r\n\r\n" + prompt)) << seen;
    unlink(pause.c_str());
    ASSERT_EQ(write(terminal, "y", 1), 1);
    ASSERT_TRUE(read_until(terminal, seen, "finished")) << seen;
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::size_t first = seen.find(prompt);
    const std::size_t second = seen.find(prompt, first + 1);
    ASSERT_NE(second, std::string::npos) << seen;
    // Each prompt is followed by the empty line, not by the typed key: no echo.
    EXPECT_EQ(seen.substr(first + prompt.size(), 2), "\r\n");
    EXPECT_EQ(seen.substr(second + prompt.size(), 2), "\r\n");
    EXPECT_LT(seen.find("a.c: a"), second);
    EXPECT_GT(seen.find("b.c: b"), second);
    EXPECT_EQ(test_runs().size(), 2u);
}

TEST_F(RunnerPauseTest, WithSeveralJobsThePauseKeepsTheTimeLimits) {
    write_file(path("list.xml"),
               "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game name=\"b\" sourcefile=\"b.c\"/>"
               "<game name=\"c\" sourcefile=\"c.c\"/></vemu>");
    write_file(path("scenario"), "a hang 60\nb sleepms 1000\n");
    option_list options = base_options();
    options.emplace_back("listxml_file", "list.xml");
    options.emplace_back("jobs", "2");
    options.emplace_back("run_timeout", "2");
    write_file(path("vantrel.xml"), settings_file(options));

    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) {
            _exit(126);
        }
        setenv("STANDIN_LOG", path("standin.log").c_str(), 1);
        setenv("STANDIN_SCENARIO", path("scenario").c_str(), 1);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDERR_FILENO);
        execl(VANTREL_PATH, VANTREL_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg b\n"));
    const std::string pause = path("pause." + std::to_string(pid));
    write_file(pause, "");
    // The pause comes before machine c; machine a goes on meanwhile.
    const std::string prompt = "found pause file\r\nplease press any key to continue\r\n";
    ASSERT_TRUE(read_until(terminal, seen, prompt)) << seen;
    ASSERT_TRUE(wait_for_text(path("out/a.xml"), "timeout=\"2\"", 15)) << seen;
    EXPECT_EQ(test_runs().size(), 2u);
    unlink(pause.c_str());
    ASSERT_EQ(write(terminal, "x", 1), 1);
    ASSERT_TRUE(read_until(terminal, seen, "finished")) << seen;
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test_runs().size(), 3u);
    // The machines that ended meanwhile were printed during the pause; its end is an empty line.
    EXPECT_NE(seen.find("b.c: b\r\n\r\nc.c: c\r\n"), std::string::npos) << seen;
}

TEST_F(RunnerPauseTest, WithSeveralJobsAKeyStartsTheNextMachineAtOnce) {
    write_file(path("list.xml"),
               "<vemu><game name=\"a\" sourcefile=\"a.c\"/><game name=\"b\" sourcefile=\"b.c\"/>"
               "<game name=\"c\" sourcefile=\"c.c\"/><game name=\"d\" sourcefile=\"d.c\"/></vemu>");
    write_file(path("scenario"), "a hang 60\nb sleepms 300\n");
    option_list options = base_options();
    options.emplace_back("listxml_file", "list.xml");
    options.emplace_back("jobs", "2");
    options.emplace_back("run_timeout", "3");
    write_file(path("vantrel.xml"), settings_file(options));
    runner_on_terminal runner(
        dir.path(), {{"STANDIN_LOG", path("standin.log")}, {"STANDIN_SCENARIO", path("scenario")}});
    ASSERT_GT(runner.pid(), 0);
    std::string seen;
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg b\n"));
    const std::string pause = path("pause." + std::to_string(runner.pid()));
    write_file(pause, "");
    const std::string prompt = "found pause file\r\nplease press any key to continue\r\n";
    ASSERT_TRUE(read_until(runner.terminal(), seen, prompt)) << seen;
    EXPECT_EQ(test_runs().size(), 2u);
    // The pause file is still there: the key lets machine c start, and the pause comes
    // again before d.
    ASSERT_EQ(write(runner.terminal(), "x", 1), 1);
    ASSERT_TRUE(wait_for_text(path("standin.log"), "arg c\n")) << seen;
    // Once c is done, the pause asks again before d.
    ASSERT_TRUE(read_until(runner.terminal(), seen, prompt + "\r\n\r\n" + prompt)) << seen;
    // Machine a is ended at its time limit while the second prompt waits; d waits with it.
    ASSERT_TRUE(wait_for_text(path("out/a.xml"), "timeout=\"3\"", 15)) << seen;
    EXPECT_EQ(test_runs().size(), 3u);
    unlink(pause.c_str());
    ASSERT_EQ(write(runner.terminal(), "x", 1), 1);
    ASSERT_TRUE(read_until(runner.terminal(), seen, "finished")) << seen;
    EXPECT_EQ(runner.wait(), 0);
    EXPECT_EQ(test_runs().size(), 4u);
}

// The suite's tests that mean "no terminal" pass whatever terminal it is started from: the
// test of the pause file without a terminal, started on a terminal of its own, ends at once
// instead of waiting for a key.
TEST(SuiteOnATerminal, TheNoTerminalTestsDoNotWait) {
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(RUNNER_TESTS_PATH, RUNNER_TESTS_PATH,
              "--gtest_filter=TestRunTest.PauseFileWithoutATerminalDoesNotWait",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    const bool ended = read_until(terminal, seen, "PASSED");
    // Ended by its process id when it waits, however the test goes.
    if (!ended) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    EXPECT_TRUE(ended) << seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
}
