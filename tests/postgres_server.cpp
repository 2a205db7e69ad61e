/*
 * Runs a private PostgreSQL server for tests, in a temporary folder that holds its data, logs and
 * socket. start() finds the installed programs, creates the data folder with initdb and calls
 * launch(), which has pg_ctl start the server and reads its process id. That id, pid_, is the
 * shared state: positive while a server is up, it lets stop() act and keeps start_again() from
 * launching a second one. The destructor stops the server and removes the folder.
 */
#include "postgres_server.hpp"

#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace test_support {

namespace {

constexpr uid_t k_nobody = 65534;
constexpr const char* k_user = "kit";

// The folder of the newest installed server's programs; empty when there is none.
std::string server_programs() {
    glob_t found{};
    std::string bin;
    // The matches come back sorted and the last is taken; its path is copied into bin before
    // globfree releases the list.
    if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
    }
    globfree(&found);
    return bin;
}

// Runs a program, as "nobody" when this process is root, and waits for it; its exit
// status, output going to `log`.
int run_as_server_user(const std::vector<std::string>& arguments, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        // PostgreSQL's server programs refuse to run as root. The group has to change first,
        // because after setuid the process may no longer do so. A failed preparation leaves
        // through _exit with 126, which skips the exit handlers inherited from the test process.
        if (geteuid() == 0 && (setgid(k_nobody) != 0 || setuid(k_nobody) != 0)) {
            _exit(126);
        }
        if (freopen(log.c_str(), "a", stdout) == nullptr ||
            freopen(log.c_str(), "a", stderr) == nullptr) {
            _exit(126);
        }
        exec_program(arguments);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and gives -1, which callers treat as a
    // failure like any other nonzero value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True while the process runs: a process that has ended but is not yet collected by its
// parent (a zombie) runs no more.
bool running(long pid) {
    // Signal 0 sends nothing and just tests whether the process exists.
    if (kill(static_cast<pid_t>(pid), 0) != 0) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter stands two characters after the name's closing bracket. The name may itself
    // hold blanks or brackets, so the last one is sought: in "12 (a b) Z" it is at 7 and the Z at
    // 9. A line that cannot be read counts as running, since kill has just found the process.
    const std::size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'Z';
}

// At most the last 800 bytes, enough for the reason of a failure; a file that cannot be opened
// gives an empty text.
std::string tail_of(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 800 ? text.substr(text.size() - 800) : text;
}

}  // namespace

// Returns null with the reason in `why` when a step fails. folder_ is set as soon as the folder
// exists, so the destructor also cleans up after a start that got only halfway.
std::unique_ptr<postgres_server> postgres_server::start(std::string& why) {
    std::unique_ptr<postgres_server> server(new postgres_server());
    server->bin_ = server_programs();
    if (server->bin_.empty()) {
        why = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/pg_ctl)";
        return nullptr;
    }
    char folder[] = "/tmp/kit-pg-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        why = "no temporary folder";
        return nullptr;
    }
    server->folder_ = folder;
    // mkdtemp makes the folder for its owner alone; this lets other users enter it too.
    chmod(folder, 0755);
    if (geteuid() == 0 && chown(folder, k_nobody, k_nobody) != 0) {
        why = "could not hand the folder to nobody";
        return nullptr;
    }
    const std::string data = server->folder_ + "/data";
    const std::string log = server->folder_ + "/server.log";
    if (run_as_server_user({server->bin_ + "/initdb", "-D", data, "-U", k_user, "--auth=trust",
                            "-E", "UTF8", "--no-sync", "--no-instructions"},
                           log) != 0) {
        why = "initdb failed: " + tail_of(log);
        return nullptr;
    }
    if (const std::string failed = server->launch(); !failed.empty()) {
        why = failed;
        return nullptr;
    }
    return server;
}

std::string postgres_server::launch() {
    const std::string data = folder_ + "/data";
    const std::string log = folder_ + "/server.log";
    // The server listens on a Unix socket in the folder and on no network port, so several can run
    // side by side. Turning off fsync gains speed at the price of data surviving a system crash.
    const std::string options = "-k " + folder_ + " -h '' -c fsync=off -c synchronous_commit=off";
    // With -w, pg_ctl returns when the server is ready or 60 seconds have passed.
    if (run_as_server_user(
            {bin_ + "/pg_ctl", "-D", data, "-l", log, "-w", "-t", "60", "-o", options, "start"},
            folder_ + "/pg_ctl.log") != 0) {
        return "pg_ctl start failed: " + tail_of(log);
    }
    // The server's process id is the first line of its pid file.
    std::ifstream pid_file(data + "/postmaster.pid");
    pid_file >> pid_;
    return pid_ > 0 ? "" : "no postmaster.pid";
}

// Meant for use after stop(): the data folder is kept, so earlier databases are still there. While
// a server is up it returns false and launches nothing.
bool postgres_server::start_again() {
    return pid_ <= 0 && launch().empty();
}

postgres_server::~postgres_server() {
    // The server has to be gone before its folder is removed. The error code keeps remove_all from
    // throwing out of the destructor.
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void postgres_server::stop() {
    if (pid_ > 0) {
        // A fast shutdown; killed when it takes longer than half a minute.
        kill(static_cast<pid_t>(pid_), SIGINT);
        const auto start = std::chrono::steady_clock::now();
        // The server is not a child of this process, so its end is polled for rather than waited
        // on. From 30 seconds on SIGKILL is sent at each round, and at 40 the loop gives up.
        while (running(pid_) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
                kill(static_cast<pid_t>(pid_), SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Makes a second stop() do nothing and allows start_again().
        pid_ = -1;
    }
}

// The host is left empty before the slash and given as the folder instead, which the client
// library takes as the place of the Unix socket.
std::string postgres_server::uri(const std::string& database) const {
    return std::string("postgresql://") + k_user + "@/" + database + "?host=" + folder_;
}

bool postgres_server::create_database(const std::string& name) const {
    return run_as_server_user({bin_ + "/createdb", "-h", folder_, "-U", k_user, name},
                              folder_ + "/createdb.log") == 0;
}

}  // namespace test_support
