// Runs a command and prints its wall time in seconds and its peak resident memory in KiB.
// With -s first, also the processor time in seconds that the command itself used, without
// the processes it started and reaped: what a supervisor costs beside its children.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// User plus system time of a process that has ended but is not yet reaped, from its stat
// line (fields 14 and 15, after the name in parentheses, which may hold blanks).
double own_processor_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(name_end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int number = 3; fields >> field; ++number) {
        if (number == 14)
            user = std::stoull(field);
        if (number == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    const bool own = argc > 1 && std::strcmp(argv[1], "-s") == 0;
    const int first = own ? 2 : 1;
    if (argc <= first) {
        std::fprintf(stderr, "usage: measure [-s] <program> [arguments...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[first], argv + first);
        _exit(127);
    }
    siginfo_t ended{};
    waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double own_seconds = own ? own_processor_seconds(pid) : 0;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (own)
        std::printf("%.3f %ld %.2f\n", wall.count(), usage.ru_maxrss, own_seconds);
    else
        std::printf("%.3f %ld\n", wall.count(), usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
