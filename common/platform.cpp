#include "platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace platform {

namespace {

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

fd open_output(const std::string& path) {
    return fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

}  // namespace

fd open_for_reading(const std::string& path) {
    return fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

void fd::reset() {
    if (value_ >= 0) {
        ::close(value_);
    }
    value_ = -1;
}

file_ptr open_file(const std::string& path, const char* mode) {
    // "e" makes the descriptor close-on-exec, so no child inherits it.
    std::string m(mode);
    m += 'e';
    return file_ptr(std::fopen(path.c_str(), m.c_str()));
}

bool path_exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::optional<file_status> stat_path(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return file_status{static_cast<std::int64_t>(st.st_size), S_ISDIR(st.st_mode),
                       S_ISREG(st.st_mode)};
}

std::optional<file_status> entry_status(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0) {
            return file_status{static_cast<std::int64_t>(st.st_size), false, false};
        }
        return file_status{static_cast<std::int64_t>(target.st_size), false,
                           S_ISREG(target.st_mode)};
    }
    return file_status{static_cast<std::int64_t>(st.st_size), S_ISDIR(st.st_mode),
                       S_ISREG(st.st_mode)};
}

int make_directory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777);
}
int remove_directory(const std::string& path) {
    return ::rmdir(path.c_str());
}
int remove_file(const std::string& path) {
    return ::unlink(path.c_str());
}
int rename_path(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str());
}

std::optional<std::vector<std::string>> read_directory(const std::string& path) {
    std::unique_ptr<DIR, dir_closer> dir(::opendir(path.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        names.emplace_back(entry->d_name);
    }
    // std::string compares as unsigned bytes, the order the other platform's file
    // system gives; readdir order would differ between folders and machines.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> current_directory() {
    std::vector<char> buffer(PATH_MAX + 1);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

long process_id() {
    return static_cast<long>(::getpid());
}

int set_environment(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1);
}

std::optional<std::string> get_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

int wait_status::recorded_exit_code() const {
    if (!started) {
        return k_exit_not_started;
    }
    return signalled ? k_exit_signal_base + code : code;
}

wait_status run_program(const program_call& call) {
    wait_status status;
    if (call.arguments.empty()) {
        return status;
    }
    fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd out, err;
    if (call.stdout_path) {
        out = open_output(*call.stdout_path);
        if (!out.valid()) {
            std::printf("run_program() - could not create file: %s\n", call.stdout_path->c_str());
            return status;
        }
    }
    if (call.stderr_path) {
        err = open_output(*call.stderr_path);
        if (!err.valid()) {
            std::printf("run_program() - could not create file: %s\n", call.stderr_path->c_str());
            return status;
        }
    }
    std::vector<char*> argv;
    argv.reserve(call.arguments.size() + 1);
    for (const std::string& argument : call.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const char* cwd = call.working_directory.empty() ? nullptr : call.working_directory.c_str();

    // Whatever we printed must reach the console before the child's output does.
    std::fflush(stdout);
    std::fflush(stderr);

    // A pipe that closes on exec tells the parent whether the child got started.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return status;
    }
    fd report_read(report[0]), report_write(report[1]);

    const pid_t pid = ::fork();
    if (pid < 0) {
        return status;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (null_in.valid()) {
            ::dup2(null_in.get(), STDIN_FILENO);
        }
        if (out.valid()) {
            ::dup2(out.get(), STDOUT_FILENO);
        }
        if (err.valid()) {
            ::dup2(err.get(), STDERR_FILENO);
        }
        ::signal(SIGPIPE, SIG_DFL);
        if (cwd == nullptr || ::chdir(cwd) == 0) {
            ::execve(argv[0], argv.data(), environ);
        }
        const char failed = 1;
        [[maybe_unused]] ssize_t ignored = ::write(report_write.get(), &failed, 1);
        ::_exit(k_exit_not_started);
    }
    report_write.reset();
    char failed = 0;
    ssize_t got;
    do {
        got = ::read(report_read.get(), &failed, 1);
    } while (got < 0 && errno == EINTR);

    int raw = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &raw, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0 || got == 1) {
        return status;
    }
    status.started = true;
    if (WIFSIGNALED(raw)) {
        status.signalled = true;
        status.code = WTERMSIG(raw);
    } else if (WIFEXITED(raw)) {
        status.code = WEXITSTATUS(raw);
    }
    return status;
}

bool console_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

void wait_for_key() {
    if (!console_is_terminal()) {
        return;
    }
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    std::fflush(stdout);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        char key;
        ssize_t got;
        do {
            got = ::read(STDIN_FILENO, &key, 1);
        } while (got < 0 && errno == EINTR);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
}

}  // namespace platform
