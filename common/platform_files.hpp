#pragma once

// Files and folders: paths, descriptors, whole-or-nothing writes, folders walked through
// open descriptors, copies of trees, and locks.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace platform {

inline constexpr char k_separator = '/';

struct file_status {
    std::int64_t size = 0;
    bool is_folder = false;
    bool is_regular = false;  // a plain file (through a link: what it points to)
};

// A move-only owner of a file descriptor.
class fd {
  public:
    fd() = default;
    explicit fd(int value) : value_(value) {}
    fd(fd&& other) noexcept : value_(other.value_) { other.value_ = -1; }
    fd& operator=(fd&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = other.value_;
            other.value_ = -1;
        }
        return *this;
    }
    fd(const fd&) = delete;
    fd& operator=(const fd&) = delete;
    ~fd() { reset(); }

    int get() const { return value_; }
    bool valid() const { return value_ >= 0; }
    void reset();
    // Gives the descriptor up to the caller, who closes it.
    int release() {
        const int value = value_;
        value_ = -1;
        return value;
    }

  private:
    int value_ = -1;
};

// Opens a file for reading; the descriptor is close-on-exec.
expected<fd> open_for_reading(const std::string& path);

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Opens a file with a C stdio mode ("rb", "wb", ...). Descriptors are close-on-exec.
expected<file_ptr> open_file(const std::string& path, const char* mode);
// The system's words for why the last call on a file failed ("Input/output error"): asked
// at once, before anything else is called.
std::string last_error();

bool path_exists(const std::string& path);
std::optional<file_status> stat_path(const std::string& path);
// The status of a folder entry as a walk sees it: a symbolic link is never a folder, so
// no walk or clearing follows one out of the tree (or round in a loop); its size is that
// of what it points to, where that can be taken.
std::optional<file_status> entry_status(const std::string& path);
// The reason of a failure is the system's: "could not <do> '<path>': <why>".
status make_directory(const std::string& path);
status remove_directory(const std::string& path);
status remove_file(const std::string& path);
status rename_path(const std::string& from, const std::string& to);
// The target as a copy of the file that shares its blocks until either is written (a
// clone, which the file system makes at once); a failure, and no target, where the file
// system cannot clone.
status clone_file(const std::string& from, const std::string& to);
status truncate_file(const std::string& path, std::int64_t size);

// The longest name of a folder entry the file systems the kit runs on take, in bytes.
inline constexpr std::size_t k_longest_name = 255;
// What ends the hidden name a file is written under before it is renamed into place.
inline constexpr std::string_view k_partial_suffix = ".partial";

// The hidden name a file is written under before it is renamed into place: a dot, its own
// name and ".partial", with the name shortened (and a hash of it added) where that would be
// longer than a name can be. It never ends in ".xml".
std::string partial_path(const std::string& path);

// A file that others read, written under a hidden temporary name beside its place and
// renamed into place once complete and on the disk: readers only ever see the whole file or
// none. A path that names something other than a plain file (a device, a pipe) is written
// directly, since renaming onto it would replace it.
class atomic_file {
  public:
    // Opens the temporary file.
    static expected<atomic_file> create(const std::string& path);
    atomic_file(atomic_file&& other) noexcept;
    atomic_file& operator=(atomic_file&&) = delete;
    ~atomic_file();  // a file that was not committed is removed

    std::FILE* get() const { return file_.get(); }
    // Writes out, puts on the disk, closes and renames.
    status commit();

  private:
    atomic_file(std::string path, std::string temporary, file_ptr file);
    std::string path_;
    std::string temporary_;  // empty: written in place
    file_ptr file_;
};

// A new file in the folder that has no name: it goes when it is closed, whatever way the
// process ends. Opened for reading and writing.
expected<file_ptr> anonymous_file(const std::string& folder);
// Reads exactly `length` bytes from `offset` of the open file.
status read_at(int file, std::uint64_t offset, char* into, std::size_t length);
// Reads up to `length` bytes from `offset`: how many it read, 0 at the end of the file.
// Several readers can share the file this way.
expected<std::size_t> read_some_at(int file, std::uint64_t offset, char* into, std::size_t length);

// The bytes written as one atomic_file.
status write_file_atomically(const std::string& path, std::string_view data);

// Appends one line to the file and puts it on the disk before returning.
status append_line_durably(const std::string& path, std::string_view line);
// Appends one line to the file in one write, which a kill of the process cannot cut; a
// crash of the system may lose it until the file is synced.
status append_line(const std::string& path, std::string_view line);
// Puts what was written to the file on the disk.
status sync_file(const std::string& path);

// The entry names of a folder in byte-wise order, "." and ".." included when the
// system reports them.
expected<std::vector<std::string>> read_directory(const std::string& path);

// Folders reached through open descriptors, so that a tree is walked or cleared however
// deep it is: no path of it is ever longer than one name.
//
// Whether a folder given by its path may be reached through a symbolic link.
enum class through_link { no, yes };
// Opens a folder.
expected<fd> open_folder(const std::string& path, through_link link);
// Opens the entry `name` of the open folder as a folder, never through a link.
expected<fd> open_folder_at(int folder, const std::string& name);
// The names in the open folder, in byte-wise order, "." and ".." left out.
expected<std::vector<std::string>> read_directory_at(int folder);
// The status of an entry as entry_status gives it.
std::optional<file_status> entry_status_at(int folder, const std::string& name);
status remove_file_at(int folder, const std::string& name);
status remove_folder_at(int folder, const std::string& name);
// Opens an entry for reading (through a link to it).
expected<file_ptr> open_file_at(int folder, const std::string& name);
// True when the path is a symbolic link (whatever it points to).
bool is_link(const std::string& path);

// Copies the folder `from` to the new folder `to` with everything in it, as a move across
// file systems must: folders and plain files with their modes and times, links as links.
// Pipes, devices and sockets are no files to keep and are passed over. The reason when any
// of it could not be copied; what was copied then stays for the caller to remove.
status copy_tree(const std::string& from, const std::string& to);

// A lock that this process holds while the descriptor stays open, and that ends with the
// process however it ends; or, when another process holds it already, who that is.
struct held_lock {
    fd held;          // open and locked when taken
    long holder = 0;  // when another process holds it: its process id, where it can be told
    bool taken() const { return held.valid(); }
};
enum class lock_kind { shared, exclusive };
// Locks a folder without waiting (a shared lock beside other shared holders); a failure
// when the lock could not be tried at all.
expected<held_lock> lock_folder(const std::string& path, lock_kind kind);
// Locks a plain file, made empty where it is missing, exclusively without waiting; never
// through a link.
expected<held_lock> lock_file(const std::string& path);

expected<std::string> current_directory();
// The path from the current folder on, unless it is absolute already; nothing is resolved.
std::string absolute_path(const std::string& path);
// The way from the folder `base` to `path`, both resolved first (so both must exist), in
// names and ".."; none when either cannot be resolved.
std::optional<std::string> relative_path(const std::string& path, const std::string& base);
// Makes the folder and every folder above it that is missing; done when it is there after.
status make_directories(const std::string& path);
// Makes a new folder of this process's own, "<prefix>.XXXXXX" in the system's folder of
// temporary files ($TMPDIR, else /tmp): its path.
expected<std::string> make_temporary_folder(const std::string& prefix);
// The absolute path with every link and "." or ".." resolved; none when it does not exist.
std::optional<std::string> resolved_path(const std::string& path);

}  // namespace platform
