/*
 * Gives the tests their surroundings: temporary folders that clean up after themselves, captured
 * output, small file and text helpers, programs run to the end or in the background, and a tmpfs
 * whose size and write access can change during a test. Both ways of running a program fork and go
 * through exec_in_child, which cuts the child off from the terminal and redirects its output.
 * Clean-up sits in destructors, so objects must be declared in the order they depend on each
 * other.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// The tests run without a terminal, whatever terminal the suite is started from: what reads
// keys from standard input never waits in a test that means "no terminal". A test of the
// terminal gives its program a pseudo-terminal of its own.
const bool g_without_terminal = [] {
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) {
        dup2(in, STDIN_FILENO);
        close(in);
    }
    return true;
}();

// In a forked child: a session of its own, with no controlling terminal; standard input
// from /dev/null, both output streams onto the given descriptors, the environment and
// folder set, then the program; never returns.
[[noreturn]] void exec_in_child(const std::vector<std::string>& arguments, const std::string& cwd,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                int out, int err) {
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : env) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    if (chdir(cwd.c_str()) != 0) {
        // Ends the child without the exit handlers and buffered output it shares with the test
        // process. 126 tells a folder that could not be entered from a program that could not be
        // started, which gives 127.
        _exit(126);
    }
    exec_program(arguments);
}

}  // namespace

// Replaces the current process, so call it in a forked child. The list must not be empty, and its
// first entry must be a path, because execv does not search PATH.
void exec_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed.
    _exit(127);
}

scoped_temp_dir::scoped_temp_dir() : scoped_temp_dir(fs::temp_directory_path().string()) {}

scoped_temp_dir::scoped_temp_dir(const std::string& parent) {
    std::string pattern = (fs::path(parent) / "kit-test-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so afterwards the pattern holds the name of the
    // folder it made.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

scoped_temp_dir::~scoped_temp_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder of a failed test is kept for inspection. Outside a test there is no info, and the
    // folder is removed.
    if (info != nullptr && info->result()->Failed()) {
        std::fprintf(stderr, "kept the test folder %s\n", path_.c_str());
        return;
    }
    // A destructor must not throw, so errors are collected here and dropped.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // A test may have taken rights away from its folders. The top one gets them back before the
    // walk starts and each other one before the walk enters it, or its content could not be listed
    // and removed. Links are passed over because changing rights follows them, possibly out of
    // this folder.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

namespace {

// Works on the descriptor itself, so it also catches what child processes print during the body.
std::string capture_descriptor(int descriptor, const std::function<void()>& body) {
    // Text already waiting in the buffers belongs to the real stream and must leave before the
    // switch.
    std::fflush(stdout);
    std::fflush(stderr);
    char name[] = "/tmp/kit-capture-XXXXXX";
    const int file = mkstemp(name);
    const int saved = dup(descriptor);
    dup2(file, descriptor);
    body();
    // The same in reverse: what the body printed has to reach the file before the descriptor is
    // put back.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved, descriptor);
    close(saved);
    close(file);
    std::string text = read_file_text(name);
    unlink(name);
    return text;
}

}  // namespace

std::string capture_stdout(const std::function<void()>& body) {
    return capture_descriptor(STDOUT_FILENO, body);
}

std::string capture_stderr(const std::function<void()>& body) {
    return capture_descriptor(STDERR_FILENO, body);
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    // A failed write throws, so a test does not go on with input that is not there.
    if (!out) {
        throw std::runtime_error("could not write " + path);
    }
}

// A file that cannot be opened gives an empty text; wait_for_text relies on this while the file
// does not exist yet.
std::string read_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Gives a writable folder on a different device than the path, for tests of moves that a plain
// rename cannot do. Without one there is no value.
std::optional<std::string> other_file_system(const std::string& path) {
    const std::string candidate = "/dev/shm";
    struct stat here {};
    struct stat there {};
    if (stat(path.c_str(), &here) != 0 || stat(candidate.c_str(), &there) != 0 ||
        there.st_dev == here.st_dev || access(candidate.c_str(), W_OK) != 0) {
        return std::nullopt;
    }
    return candidate;
}

bool exists(const std::string& path) {
    struct stat st {};
    // Looks at the link itself, so a link to nothing still exists.
    return lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) {
    fs::create_directories(path);
}

program_result run(const std::vector<std::string>& arguments, const std::string& cwd,
                   const std::vector<std::pair<std::string, std::string>>& env) {
    program_result result;
    // Files rather than pipes: the program can write as much as it likes without blocking while
    // the parent waits for its end.
    char out_name[] = "/tmp/kit-out-XXXXXX";
    char err_name[] = "/tmp/kit-err-XXXXXX";
    const int out = mkstemp(out_name);
    const int err = mkstemp(err_name);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        exec_in_child(arguments, cwd, env, out, err);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
    close(err);
    // A signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file_text(out_name);
    result.err = read_file_text(err_name);
    unlink(out_name);
    unlink(err_name);
    return result;
}

background_program::background_program(const std::vector<std::string>& arguments,
                                       const std::string& cwd,
                                       const std::vector<std::pair<std::string, std::string>>& env,
                                       const std::string& out_path, const std::string& err_path) {
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ == 0) {
        // The files are opened in the child, so they may not exist yet when the constructor
        // returns.
        exec_in_child(arguments, cwd, env,
                      open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    }
}

background_program::~background_program() {
    if (pid_ > 0 && !ended_) {
        // Killing is not enough: the wait collects the child so that no zombie stays behind.
        kill(pid_, SIGKILL);
        wait();
    }
}

void background_program::signal(int signal_number) const {
    // After the wait the system may give the number to another process, so no signal is sent any
    // more.
    if (pid_ > 0 && !ended_) {
        kill(pid_, signal_number);
    }
}

int background_program::wait() {
    // A child can be collected only once, so the first call keeps the status and later calls
    // return it.
    if (!ended_) {
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
}

bool wait_for_text(const std::string& path, const std::string& text, int seconds) {
    // Looks every 10 ms, so 5 seconds allow 500 looks. Reading the file again each time adds to
    // the total.
    for (int i = 0; i < seconds * 100; ++i) {
        if (read_file_text(path).find(text) != std::string::npos) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

std::map<std::string, std::string> tree_of(const std::string& folder) {
    std::map<std::string, std::string> tree;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Relative names make trees under different parents comparable, and the map sorts them, so
        // the order of the walk does not matter.
        const std::string relative = fs::relative(it->path(), folder).string();
        tree[relative] = it->is_directory() ? "<dir>" : read_file_text(it->path().string());
    }
    return tree;
}

// Line breaks and tabs become references, as in an attribute value; > is left as it is.
std::string xml_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\t':
                out += "&#9;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A line break at the end adds no empty line, but blank lines between others are kept: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

scoped_tmpfs::scoped_tmpfs(const std::string& folder, const std::string& size) : folder_(folder) {
    make_dirs(folder);
    // Mounting is tried only as root. Otherwise mounted_ stays false and the folder is an ordinary
    // one.
    mounted_ = geteuid() == 0 &&
               ::mount("none", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

scoped_tmpfs::~scoped_tmpfs() {
    // A lazy unmount works even while something still uses the folder. Declare this object after
    // the temporary folder around it, so that it is unmounted before that is removed.
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

bool scoped_tmpfs::resize(const std::string& size) const {
    // A remount changes the limit and keeps the files.
    return ::mount("none", folder_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
}

bool scoped_tmpfs::remount(bool read_only) const {
    return ::mount("none", folder_.c_str(), "tmpfs", MS_REMOUNT | (read_only ? MS_RDONLY : 0),
                   nullptr) == 0;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro and Clang through __has_feature. That question has an
// #if of its own because a compiler without it could not parse the call.
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

std::vector<std::string> within_address_space(const std::vector<std::string>& arguments,
                                              std::size_t kib) {
#if defined(UNDER_ADDRESS_SANITIZER)
    // The sanitizer reserves a huge range of addresses at the start, so under such a limit the
    // program would not even begin; it runs without one.
    static_cast<void>(kib);
    return arguments;
#else
    // The limit is in KiB. The last "sh" fills $0, so the arguments start at $1 and "$@" passes
    // them on unsplit. exec puts the program in the place of the shell, so signals and exit codes
    // are its own.
    std::vector<std::string> limited = {
        "/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$@\"", "sh"};
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    return limited;
#endif
}

}  // namespace test_support
