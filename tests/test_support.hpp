#pragma once

// Shared helpers of the tests: a fresh folder per test, captured console output, files.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A fresh temporary folder, removed when the test passed and kept when it failed so that
// the failure can be looked at.
class scoped_temp_dir {
  public:
    scoped_temp_dir();
    // A fresh folder in `parent` (another file system, say) instead of the system's.
    explicit scoped_temp_dir(const std::string& parent);
    ~scoped_temp_dir();
    scoped_temp_dir(const scoped_temp_dir&) = delete;
    scoped_temp_dir& operator=(const scoped_temp_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Runs `body` with standard output sent to a file and gives what it printed.
std::string capture_stdout(const std::function<void()>& body);
std::string capture_stderr(const std::function<void()>& body);

void write_file(const std::string& path, const std::string& content);
std::string read_file_text(const std::string& path);
bool exists(const std::string& path);
// A writable folder on another file system than `path`'s (the shared memory one), where
// this machine has one.
std::optional<std::string> other_file_system(const std::string& path);
void make_dirs(const std::string& path);

// A small file system of its own, mounted over a folder while alive, for a disk that is
// full; not mounted where this process may not mount one (it needs root).
class scoped_tmpfs {
  public:
    scoped_tmpfs(const std::string& folder, const std::string& size);
    ~scoped_tmpfs();
    scoped_tmpfs(const scoped_tmpfs&) = delete;
    scoped_tmpfs& operator=(const scoped_tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    bool resize(const std::string& size) const;
    // Made read-only, or writable again.
    bool remount(bool read_only) const;

  private:
    std::string folder_;
    bool mounted_ = false;
};

struct program_result {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// In a forked child: replaces it with the program, or ends it with status 127 when the
// program cannot be run.
[[noreturn]] void exec_program(const std::vector<std::string>& arguments);

// Runs a program in `cwd` with extra environment variables, standard input from
// /dev/null, and gives its exit status and both output streams.
program_result run(const std::vector<std::string>& arguments, const std::string& cwd,
                   const std::vector<std::pair<std::string, std::string>>& env = {});

// The program's arguments so that it runs with at most `kib` of address space; as they are
// in a build under AddressSanitizer, whose shadow memory alone takes terabytes of it.
std::vector<std::string> within_address_space(const std::vector<std::string>& arguments,
                                              std::size_t kib);

// A program started in the background with standard output and standard error sent to
// files; killed and waited for when dropped while it still runs.
class background_program {
  public:
    background_program(const std::vector<std::string>& arguments, const std::string& cwd,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       const std::string& out_path, const std::string& err_path);
    ~background_program();
    background_program(const background_program&) = delete;
    background_program& operator=(const background_program&) = delete;

    int pid() const { return pid_; }
    void signal(int signal_number) const;
    // Waits for the end; the exit status as run() gives it.
    int wait();

  private:
    int pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// Waits until the file holds the text, at most `seconds`; true when it does.
bool wait_for_text(const std::string& path, const std::string& text, int seconds = 20);

// Every file and folder below the folder, as "path" -> content (folders: "<dir>").
std::map<std::string, std::string> tree_of(const std::string& folder);

// The text escaped for an XML attribute value, as a writer of XML escapes it.
std::string xml_escape(const std::string& text);

// Splits a text into its lines (without the line feeds).
std::vector<std::string> lines_of(const std::string& text);

}  // namespace test_support
