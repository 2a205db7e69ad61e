/*
 * Starts programs, waits for them and answers questions about processes, the environment and the
 * machine. spawn_program picks between the spawner and spawn_here, while run_program uses
 * spawn_here and waits at once. spawn_here opens the output files in this process and lets
 * posix_spawn put them in place in the child. decode turns a raw wait status into a wait_status,
 * whose recorded_exit_code folds every ending into one number. What /proc tells is read through
 * small_file.
 */
#include "common/platform_process.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/platform_internal.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace platform {

using namespace detail;

std::string host_name() {
    // The zeroed array and the size less one keep the name terminated even if gethostname cuts it.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

long process_id() {
    return static_cast<long>(::getpid());
}

bool process_exists(long pid) {
    // Signal 0 sends nothing and just checks. EPERM means the process is there but belongs to
    // somebody else. Ids of 0 and below are refused because kill takes them for groups. A process
    // that has ended but is not collected yet still counts.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

status set_environment(const std::string& name, const std::string& value) {
    // The 1 lets the new value replace an existing one.
    return checked(::setenv(name.c_str(), value.c_str(), 1), "set the variable", name);
}

// A variable that is set but empty gives an empty text, not none. The value is copied because a
// later change of the environment may invalidate getenv's pointer.
std::optional<std::string> get_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// Exit code 3 stays 3, an end by signal 9 becomes 128 + 9 = 137, and a program that was not
// started gives 127. A program that itself exits with 127 looks the same in this number.
int wait_status::recorded_exit_code() const {
    if (!started) {
        return k_exit_not_started;
    }
    return signalled ? k_exit_signal_base + code : code;
}

namespace {

// A fresh file for a child's output stream: the old one is removed first, so a process
// that still holds it open writes into a file nobody reads any more.
expected<fd> create_fresh(const std::string& path) {
    // A file that was not there is no failure. If the path is a link, the link goes and its target
    // is untouched.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return fail(reason("remove", path));
    }
    fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.valid()) {
        return fail(reason("create", path));
    }
    return file;
}

// Ties both C objects to the scope, so each early return frees them. It cannot be copied, as two
// copies would destroy the same objects twice.
struct spawn_attributes {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    spawn_attributes() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~spawn_attributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    spawn_attributes(const spawn_attributes&) = delete;
    spawn_attributes& operator=(const spawn_attributes&) = delete;
};

}  // namespace

namespace detail {

// The descriptors opened here close on return; the child keeps the duplicates it got as its
// standard streams. A failure to open an output file returns before anything is started.
expected<long> spawn_here(const program_call& call) {
    if (call.arguments.empty()) {
        return fail("no program given");
    }
    fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd out, err;
    for (const auto& [path, into] :
         {std::pair{&call.stdout_path, &out}, {&call.stderr_path, &err}}) {
        // Without a path the descriptor stays invalid, no dup2 is asked for, and the child
        // inherits this process's stream.
        if (!*path) {
            continue;
        }
        if (call.append_output) {
            // Both streams into one file: the standard output's descriptor serves for both.
            if (into == &err && call.stdout_path == call.stderr_path) {
                continue;
            }
            fd appended(::open((*path)->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
            if (!appended.valid()) {
                return fail(reason("open", **path));
            }
            *into = std::move(appended);
            continue;
        }
        expected<fd> fresh = create_fresh(**path);
        if (!fresh) {
            return fresh.failed();
        }
        *into = std::move(*fresh);
    }
    // Two absent paths compare equal as well, so it is first asked whether there is a path at all.
    const bool shared =
        call.append_output && call.stdout_path && call.stdout_path == call.stderr_path;
    // The pointers lead into the call's own strings, which must stay unchanged until posix_spawn
    // returns. The const_cast is there for the C signature.
    std::vector<char*> argv;
    argv.reserve(call.arguments.size() + 1);
    for (const std::string& argument : call.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    spawn_attributes spawn;
    // Our own descriptors are close-on-exec; dup2 onto 0, 1 and 2 clears the flag there.
    if (null_in.valid()) {
        posix_spawn_file_actions_adddup2(&spawn.actions, null_in.get(), STDIN_FILENO);
    }
    if (out.valid()) {
        posix_spawn_file_actions_adddup2(&spawn.actions, out.get(), STDOUT_FILENO);
    }
    if (err.valid()) {
        posix_spawn_file_actions_adddup2(&spawn.actions, err.get(), STDERR_FILENO);
    } else if (shared && out.valid()) {
        // Both streams then share one open file, so their output goes to the same end of it.
        posix_spawn_file_actions_adddup2(&spawn.actions, out.get(), STDERR_FILENO);
    }
    // The child changes folder after the output files were opened here, so relative output paths
    // start from the caller's folder. A relative program path is looked up after the change, in
    // the new folder.
    if (!call.working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&spawn.actions, call.working_directory.c_str());
    }
    // A group of its own: Ctrl-C at the terminal reaches the runner alone, and the run's
    // end reaches whatever the program started.
    sigset_t none, defaults;
    // The child would otherwise inherit this process's mask, in which signal_watch blocks the
    // watched signals, and could not be ended by SIGTERM.
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across an exec, so these are put back to their defaults
    // explicitly.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE, SIGQUIT}) {
        sigaddset(&defaults, signal_number);
    }
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    // Group 0 asks for a new group whose id is the child's own process id.
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setflags(
        &spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Whatever we printed must reach the console before the child's output does.
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<char*> environment;
    // With neither a mark nor an environment given, environ itself is passed and the list built
    // below goes unused.
    const bool own_environment = call.mark || call.environment;
    if (call.environment) {
        for (const std::string& entry : *call.environment) {
            environment.push_back(const_cast<char*>(entry.c_str()));
        }
    } else if (call.mark) {
        // These pointers are borrowed from environ, so the environment must not change before the
        // program has been started.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.push_back(*entry);
        }
    }
    if (call.mark) {
        environment.push_back(const_cast<char*>(call.mark->c_str()));
    }
    environment.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number and does not report through errno, hence
    // strerror(failed). It does not search PATH, so argv[0] has to be a path.
    const int failed = ::posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(),
                                     own_environment ? environment.data() : environ);
    if (failed != 0) {
        return fail("could not start '" + call.arguments.front() + "': " + std::strerror(failed));
    }
    return static_cast<long>(pid);
}

// A raw status exists only for a program that ran, so started is set in each case. The code is a
// signal number or an exit code, and signalled tells which.
wait_status decode(int raw) {
    wait_status status;
    status.started = true;
    if (WIFSIGNALED(raw)) {
        status.signalled = true;
        status.code = WTERMSIG(raw);
    } else if (WIFEXITED(raw)) {
        status.code = WEXITSTATUS(raw);
    }
    return status;
}

}  // namespace detail

// A program from the spawner is the spawner's child, so waitpid here cannot collect it; its end
// arrives as a report that collect_ended_child picks up.
expected<long> spawn_program(const program_call& call) {
    // A program whose output goes where this process's does is started here.
    if (spawner_running() && call.stdout_path && call.stderr_path) {
        return spawn_by_spawner(call);
    }
    return spawn_here(call);
}

wait_status run_program(const program_call& call) {
    // Started here: this process waits for it itself.
    const expected<long> spawned = spawn_here(call);
    if (!spawned) {
        // The reason for the failure is dropped; the caller sees started as false, which is
        // recorded as 127.
        return wait_status{};
    }
    int raw = 0;
    pid_t waited;
    do {
        // Waits for this one process id, so other children that end meanwhile remain to be
        // collected. A signal handler may interrupt the wait, which is then taken up again.
        waited = ::waitpid(static_cast<pid_t>(*spawned), &raw, 0);
    } while (waited < 0 && errno == EINTR);
    return waited < 0 ? wait_status{} : decode(raw);
}

namespace {

// Reads until the end and does not ask for a size first, since files in /proc commonly report 0. A
// file that cannot be opened gives an empty text, and a read error gives what came before it.
std::string small_file(const std::string& path) {
    const fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!file.valid()) {
        return text;
    }
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(block, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::vector<long> child_processes() {
    // Children are a thread's: the runner starts its programs, and is left their
    // descendants, on its main thread.
    const std::string children =
        small_file("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    std::vector<long> pids;
    std::size_t from = 0;
    while (from < children.size()) {
        std::size_t end = children.find(' ', from);
        end = end == std::string::npos ? children.size() : end;
        if (end > from) {
            // atol stops at the space after the number, so "12 34 " gives 12 and then 34.
            pids.push_back(std::atol(children.c_str() + from));
        }
        from = end + 1;
    }
    return pids;
}

// The system shows the environment the program was started with; variables it sets later through
// setenv do not generally appear here.
std::optional<std::string> environment_entry(long pid, const std::string& name) {
    // The environment is a list of texts each ended by a zero byte.
    const std::string environment = small_file("/proc/" + std::to_string(pid) + "/environ");
    // The "=" keeps a name from matching a longer one: "RUN" must not find "RUNNER=1".
    const std::string wanted = name + "=";
    for (std::size_t from = 0; from < environment.size();) {
        std::size_t end = environment.find('\0', from);
        end = end == std::string::npos ? environment.size() : end;
        if (environment.compare(from, wanted.size(), wanted) == 0) {
            return environment.substr(from, end - from);
        }
        from = end + 1;
    }
    return std::nullopt;
}

std::int64_t monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so a narrow time_t cannot overflow. 12 s and 345678901 ns give
    // 12345.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void release_free_memory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

int processor_count() {
    // A runner started inside a CPU set (a Slurm task, taskset) uses only the processors
    // of its set.
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails where the system's processor mask is larger than cpu_set_t; the number of
    // processors online is used then.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, and callers are promised at least 1.
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace platform
