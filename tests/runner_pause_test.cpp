// The pause file, with a terminal that a key is typed at.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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

}  // namespace

class RunnerPauseTest : public runner_test {};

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
