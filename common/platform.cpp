/*
 * Wraps the POSIX and Linux calls for files, folders, locks, child processes, signals and the
 * terminal. Failures come back as values, among them texts made from errno. Descriptors opened
 * here are close-on-exec, so started programs inherit neither files nor locks. For running
 * programs, a signal_watch keeps the watched signals blocked, wait_for_events lets them in, and
 * the caller then asks termination_pending and collect_ended_child what happened. That state
 * belongs to the whole process, as does the flag by which a key_watch lets a typed key end the
 * wait.
 */
#include "platform.hpp"

#include <dirent.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

extern char** environ;

namespace platform {

namespace {

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

fd open_for_reading(const std::string& path) {
    return fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

void fd::reset() {
    // The value goes back to -1 so that a descriptor is closed once; its number may soon belong to
    // another file.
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
    // Links are followed, so a link whose target is gone counts as not there.
    return ::access(path.c_str(), F_OK) == 0;
}

// The size and kind of what the path leads to, through links; none on any failure, not just for a
// missing file.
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
    // A link is never reported as a folder, even when it leads to one, so a walk that goes by this
    // does not leave its tree or run in circles. It counts as regular when its target is a plain
    // file, and then has the target's size. A broken link is neither, with the link's own size.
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

// Gives 0 when done and -1 with errno set, as do the small functions after it. The umask takes its
// bits from the mode, and a folder that exists already is a failure.
int make_directory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777);
}
int remove_directory(const std::string& path) {
    return ::rmdir(path.c_str());
}
int remove_file(const std::string& path) {
    return ::unlink(path.c_str());
}
// An existing file at the new name is replaced in one step. Both names must be on one file system.
int rename_path(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str());
}

int truncate_file(const std::string& path, std::int64_t size) {
    return ::truncate(path.c_str(), static_cast<off_t>(size));
}

namespace {

// Reads errno, so it must run before any other call can change it. Callers that still have
// something to close build the text first.
std::string reason(const std::string& operation, const std::string& path) {
    return "could not " + operation + " '" + path + "': " + std::strerror(errno);
}

// Goes on after a short write with what is left: when 4 of 10 bytes were taken, the next call gets
// the other 6. A write that takes nothing counts as failed, so the loop cannot turn forever.
bool write_all(int file, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(file, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

// Opens what will be written. For a missing or plain target that is a temporary file beside it:
// "out/a.xml" is written as "out/.a.xml.partial", and a leftover of that name is emptied. Anything
// else, such as a device or a pipe, is opened directly, since a rename would put a plain file in
// its place.
std::optional<atomic_file> atomic_file::create(const std::string& path, std::string& error) {
    std::string temporary;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        // A hidden name in the same folder: the rename stays on one file system, and
        // readers that pick files by their ending pass it by.
        const std::size_t slash = path.rfind(k_separator);
        const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
        temporary = path.substr(0, name_at) + "." + path.substr(name_at) + ".partial";
    }
    const std::string& target = temporary.empty() ? path : temporary;
    file_ptr file = open_file(target, "wb");
    if (!file) {
        error = reason("create", target);
        return std::nullopt;
    }
    return atomic_file(path, std::move(temporary), std::move(file));
}

atomic_file::atomic_file(std::string path, std::string temporary, file_ptr file)
    : path_(std::move(path)), temporary_(std::move(temporary)), file_(std::move(file)) {}

atomic_file::atomic_file(atomic_file&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)) {
    // Stream and temporary file now belong to the new object; the old one must not remove the file
    // when it is destroyed.
    other.temporary_.clear();
}

atomic_file::~atomic_file() {
    // A stream still open here means that commit was not called. The unfinished temporary file
    // goes and the target stays as it was; a target written directly is just closed.
    if (file_) {
        file_.reset();
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
        }
    }
}

// Flushes, syncs, closes and renames, in that order: fsync sees only what has left the stream's
// buffer, and the target's name must not pass to data that is not on the disk yet. The first
// failure is the one reported; after it the stream is still closed, but nothing is renamed and the
// temporary file is removed. It can be called only once, as the stream is gone afterwards.
std::optional<std::string> atomic_file::commit() {
    const std::string& target = temporary_.empty() ? path_ : temporary_;
    std::optional<std::string> failure;
    // A target written directly is not synced, because fsync fails on a pipe.
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()) != 0) {
        failure = reason("write to", target);
    } else if (!temporary_.empty() && ::fsync(::fileno(file_.get())) != 0) {
        failure = reason("sync", target);
    }
    if (std::fclose(file_.release()) != 0 && !failure) {
        failure = reason("write to", target);
    }
    if (!failure && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        failure = reason("rename to '" + path_ + "'", temporary_);
    }
    if (failure && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
    temporary_.clear();
    return failure;
}

file_ptr anonymous_file(const std::string& folder, std::string& error) {
    // A file made with O_TMPFILE has no name, so it vanishes with its last descriptor, however the
    // process ends. The fallback reaches the same state by removing the name while the descriptor
    // stays open.
    int file = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file < 0) {
        // A file system without such files: a named one, removed at once.
        std::string pattern =
            folder + (folder.empty() || folder.back() == k_separator ? "" : "/") + ".spool.XXXXXX";
        file = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (file >= 0) {
            ::unlink(pattern.c_str());
        }
    }
    if (file < 0) {
        error = reason("create a temporary file in", folder);
        return nullptr;
    }
    // On success the stream owns the descriptor. When fdopen fails it is still ours to close,
    // after the reason has been taken from errno.
    std::FILE* stream = ::fdopen(file, "w+b");
    if (stream == nullptr) {
        error = reason("open a temporary file in", folder);
        ::close(file);
    }
    return file_ptr(stream);
}

// One read at a given place, leaving the file's own position alone. It gives the number of bytes,
// which can be fewer than asked for, 0 at the end of the file and -1 on failure.
long read_some_at(int file, std::uint64_t offset, char* into, std::size_t length) {
    for (;;) {
        const ssize_t got = ::pread(file, into, length, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

// Fills the whole buffer or fails; a file that ends too early gives false, since pread then
// returns 0. After a short read the place, the buffer and the remaining length move on together.
bool read_at(int file, std::uint64_t offset, char* into, std::size_t length) {
    while (length > 0) {
        const ssize_t got = ::pread(file, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        into += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::optional<std::string> write_file_atomically(const std::string& path, std::string_view data) {
    std::string error;
    std::optional<atomic_file> file = atomic_file::create(path, error);
    if (!file) {
        return error;
    }
    // A short write leaves the stream's error flag set, which commit reports.
    std::fwrite(data.data(), 1, data.size(), file->get());
    return file->commit();
}

std::optional<std::string> append_line_durably(const std::string& path, std::string_view line) {
    // Never through a link, and never onto a pipe, which would block until read.
    fd file(::open(path.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    if (!file.valid()) {
        return reason("open", path);
    }
    // The check is made on the open descriptor, not on the path, so it speaks of the very file
    // that is written to.
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return "could not append to '" + path + "': not a plain file";
    }
    // Line and line feed go out as one buffer, and O_APPEND has the system place it at the end of
    // the file as it is at that moment.
    std::string text(line);
    text += '\n';
    if (!write_all(file.get(), text)) {
        return reason("write to", path);
    }
    // fdatasync also takes the file's new size to the disk, without which the added bytes could
    // not be read back. It may leave out the times.
    if (::fdatasync(file.get()) != 0) {
        return reason("sync", path);
    }
    return std::nullopt;
}

// The names include "." and "..", which read_directory_at leaves out.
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

// Without follow_link a link as the last part of the path is refused; links further up are still
// followed.
fd open_folder(const std::string& path, bool follow_link) {
    return fd(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW)));
}

// Starting from an open folder, the call still reaches the right place when a folder above it is
// renamed meanwhile.
fd open_folder_at(int folder, const std::string& name) {
    return fd(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<std::vector<std::string>> read_directory_at(int folder) {
    // The stream gets a descriptor of its own, so the caller's stays open.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return std::nullopt;
    }
    // The stream takes over the copy only when fdopendir succeeds; otherwise it is closed by hand.
    // The copy shares its reading position with the caller's descriptor, so without the rewind a
    // second reading of the same folder would begin where the first one stopped.
    std::unique_ptr<DIR, dir_closer> dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return std::nullopt;
    }
    ::rewinddir(dir.get());
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Follows the rules of entry_status for links, but for a name inside an open folder.
std::optional<file_status> entry_status_at(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::fstatat(folder, name.c_str(), &target, 0) != 0) {
            return file_status{static_cast<std::int64_t>(st.st_size), false, false};
        }
        return file_status{static_cast<std::int64_t>(target.st_size), false,
                           S_ISREG(target.st_mode)};
    }
    return file_status{static_cast<std::int64_t>(st.st_size), S_ISDIR(st.st_mode),
                       S_ISREG(st.st_mode)};
}

// Removes a file, or a link itself and not its target. A folder is refused.
int remove_file_at(int folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), 0);
}

// Works on an empty folder only, so its content has to go first.
int remove_folder_at(int folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

// Follows a link, unlike open_folder_at. That fits entry_status_at, which calls a link to a plain
// file regular.
file_ptr open_file_at(int folder, const std::string& name) {
    const int file = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(file, "rb");
    if (stream == nullptr) {
        ::close(file);
    }
    return file_ptr(stream);
}

namespace {

std::optional<std::string> copy_plain_file(int from_folder, int to_folder, const std::string& name,
                                           const struct stat& st, const std::string& shown) {
    // A link that took the file's place since it was looked at is refused.
    const fd in(::openat(from_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) {
        return reason("open", shown);
    }
    // O_EXCL makes an existing file of that name a failure instead of overwriting it. The mode
    // counts for later opens only, so a copy made as 0444 can still be written through this
    // descriptor.
    const fd out(::openat(to_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          st.st_mode & 07777));
    if (!out.valid()) {
        return reason("create", shown);
    }
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return reason("read", shown);
        }
        if (got == 0) {
            break;
        }
        if (!write_all(out.get(), std::string_view(block.data(), static_cast<std::size_t>(got)))) {
            return reason("write", shown);
        }
    }
    // The times are set last because writing changes them. When they cannot be set, the copy still
    // counts as done.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    return std::nullopt;
}

// Copies folders, links and plain files, and passes over pipes, sockets and devices. The first
// failure ends the whole walk and leaves what was copied so far. Two descriptors stay open for
// each level of depth. The shown path is the source's and serves the messages only.
std::optional<std::string> copy_folder_content(int from_folder, int to_folder,
                                               const std::string& shown) {
    const auto names = read_directory_at(from_folder);
    if (!names) {
        return reason("read", shown);
    }
    for (const std::string& name : *names) {
        const std::string path = shown + k_separator + name;
        struct stat st {};
        if (::fstatat(from_folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return reason("look at", path);
        }
        if (S_ISDIR(st.st_mode)) {
            // The owner's full access is added while the folder is being filled and goes again
            // with the fchmod at the end: a folder of mode 0555 is made as 0755 and ends as 0555.
            // With its own mode from the start, nothing could be created in it.
            if (::mkdirat(to_folder, name.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
                return reason("create", path);
            }
            const fd from = open_folder_at(from_folder, name);
            const fd to = open_folder_at(to_folder, name);
            if (!from.valid() || !to.valid()) {
                return reason("open", path);
            }
            if (auto failure = copy_folder_content(from.get(), to.get(), path)) {
                return failure;
            }
            ::fchmod(to.get(), st.st_mode & 07777);
        } else if (S_ISLNK(st.st_mode)) {
            // The link is made anew with the same text, whether or not its target exists.
            // readlinkat writes no closing zero, hence the spare byte. A text that fills all the
            // room may have been cut, so it is refused.
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length =
                ::readlinkat(from_folder, name.c_str(), target.data(), target.size() - 1);
            if (length < 0 || static_cast<std::size_t>(length) >= target.size() - 1) {
                return reason("read the link", path);
            }
            target[static_cast<std::size_t>(length)] = '\0';
            if (::symlinkat(target.data(), to_folder, name.c_str()) != 0) {
                return reason("create the link", path);
            }
        } else if (S_ISREG(st.st_mode)) {
            if (auto failure = copy_plain_file(from_folder, to_folder, name, st, path)) {
                return failure;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> copy_tree(const std::string& from, const std::string& to) {
    // The source itself must not be a link.
    const fd source = open_folder(from, false);
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0) {
        return reason("open", from);
    }
    // Fails when the target exists, so a copy never mixes with an older folder. As in
    // copy_folder_content, the source's own mode is set once the content is in.
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
        return reason("create", to);
    }
    const fd target = open_folder(to, false);
    if (!target.valid()) {
        return reason("open", to);
    }
    if (auto failure = copy_folder_content(source.get(), target.get(), from)) {
        return failure;
    }
    ::fchmod(target.get(), st.st_mode & 07777);
    return std::nullopt;
}

bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

// The process that holds a lock on the open file, read from the system's table of locks;
// 0 where that cannot be told.
long lock_holder(int file) {
    struct stat st {};
    if (::fstat(file, &st) != 0) {
        return 0;
    }
    // The file is spelled as the table of locks spells it, with the device in hexadecimal: major
    // 253, minor 1 and inode 5678 give "fd:01:5678".
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const file_ptr table = open_file("/proc/locks", "r");
    if (!table) {
        return 0;
    }
    char line[512];
    while (std::fgets(line, sizeof line, table.get()) != nullptr) {
        char kind[32] = {};
        char mode[32] = {};
        char access[32] = {};
        char where[64] = {};
        long pid = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; waiting ones have "->".
        if (std::strstr(line, "->") == nullptr &&
            std::sscanf(line, "%*s %31s %31s %31s %ld %63s", kind, mode, access, &pid, where) ==
                5 &&
            std::strcmp(where, wanted) == 0 && pid != ::getpid()) {
            // The first match is given. A shared lock can have further holders, which are not
            // told.
            return pid;
        }
    }
    return 0;
}

// Never waits for the lock. When it is taken, held owns the descriptor, and the lock lasts as long
// as that stays open. When someone else has it, error is not set and holder gives the process, or
// 0 if that cannot be told. Any other failure is told in error.
held_lock take_lock(fd file, const std::string& path, int operation) {
    held_lock lock;
    if (!file.valid()) {
        lock.error = reason("open", path);
        return lock;
    }
    while (::flock(file.get(), operation | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK) {
            lock.holder = lock_holder(file.get());
        } else {
            lock.error = reason("lock", path);
        }
        return lock;
    }
    lock.held = std::move(file);
    return lock;
}

}  // namespace

held_lock lock_folder(const std::string& path, bool exclusive) {
    // Any number of shared locks can stand side by side, while an exclusive one stands alone. The
    // path may be a link to the folder.
    return take_lock(open_folder(path, true), path, exclusive ? LOCK_EX : LOCK_SH);
}

held_lock lock_file(const std::string& path) {
    // Creates the file when it is missing but does not empty an existing one: at this point
    // another process may hold the lock, and the content is then its own.
    fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    // A failed open skips this check and goes on to take_lock with errno unchanged, which makes
    // the reason from it.
    if (file.valid() && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        held_lock lock;
        lock.error = "could not lock '" + path + "': not a plain file";
        return lock;
    }
    return take_lock(std::move(file), path, LOCK_EX);
}

std::optional<std::string> current_directory() {
    std::vector<char> buffer(PATH_MAX + 1);
    // A current folder can lie deeper than PATH_MAX allows for, so ERANGE doubles the buffer and
    // tries again. Any other error ends the attempt.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::optional<std::string> resolved_path(const std::string& path) {
    // realpath allocates its result with malloc, so free has to release it. A path with a part
    // that does not exist gives none.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

std::string host_name() {
    // A long name may be cut without a closing zero, so the last byte of the zeroed buffer is held
    // back from the call.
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
    // Signal 0 sends nothing and only checks. EPERM means that the process is there but belongs to
    // another user. An ended child that was not collected yet still counts as existing. Numbers
    // below 1 are turned away first, since kill takes them for groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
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

// Folds the ways a run can end into one number: not started, ended by a signal, or ended by
// itself. A program killed by signal 9 gives k_exit_signal_base + 9.
int wait_status::recorded_exit_code() const {
    if (!started) {
        return k_exit_not_started;
    }
    return signalled ? k_exit_signal_base + code : code;
}

namespace {

// A fresh file for a child's output stream: the old one is removed first, so a process
// that still holds it open writes into a file nobody reads any more.
fd create_fresh(const std::string& path, std::string& error) {
    // A file that was not there to begin with is no failure.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = reason("remove", path);
        return fd();
    }
    fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.valid()) {
        error = reason("create", path);
    }
    return file;
}

// Ties the two spawn structures to a scope, so that they are released on any way out. Copying is
// ruled out because a copy would release the same memory twice.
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

// The signals the runner watches, and the mask to wait with.
constexpr int k_watched_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD};
// Both sets are filled by the first signal_watch and mean something only while g_watching is true.
sigset_t g_watched;
sigset_t g_wait_mask;
bool g_watching = false;
// While a key_watch is alive: the waits for events end at a typed key too.
bool g_keys_watched = false;
// The first signal that asked the process to end, or 0.
volatile sig_atomic_t g_termination = 0;

// Runs as a signal handler, so it touches nothing but a sig_atomic_t. SIGCHLD leaves no trace here
// but needs the handler all the same: by default it is ignored and would not end a wait. A second
// ending signal does not replace the first.
void note_signal(int signal_number) {
    if (signal_number != SIGCHLD && g_termination == 0) {
        g_termination = signal_number;
    }
}

}  // namespace

// Starts the program and returns without waiting for it. The first argument is its path, which is
// not searched for in PATH; a relative one is resolved in the working directory asked for, while
// the output files are opened here, from the runner's own folder. An output without a path goes
// where the runner's goes.
spawn_result spawn_program(const program_call& call) {
    spawn_result result;
    if (call.arguments.empty()) {
        result.error = "no program given";
        return result;
    }
    // With this as its standard input the program finds the end of input at once and cannot take
    // keys typed for the runner.
    fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd out, err;
    if (call.stdout_path && !(out = create_fresh(*call.stdout_path, result.error)).valid()) {
        return result;
    }
    if (call.stderr_path && !(err = create_fresh(*call.stderr_path, result.error)).valid()) {
        return result;
    }
    // The list has to end with a null pointer. The pointers lead into the caller's strings, which
    // must stay unchanged until the program is started.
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
    }
    if (!call.working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&spawn.actions, call.working_directory.c_str());
    }
    // A group of its own: Ctrl-C at the terminal reaches the runner alone, and the run's
    // end reaches whatever the program started.
    sigset_t none, defaults;
    // Blocked and ignored signals stay so across exec. While a signal_watch is alive SIGTERM is
    // blocked in the runner, and a program that inherited this could not be ended by it. So it
    // starts with nothing blocked and with the default actions.
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE, SIGQUIT}) {
        sigaddset(&defaults, signal_number);
    }
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    // Group 0 stands for the child's own process id, so the pid returned also names the group for
    // signal_group and group_exists.
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setflags(
        &spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Whatever we printed must reach the console before the child's output does.
    std::fflush(stdout);
    std::fflush(stderr);
    // The mark is added as one more entry to a copy of the pointer list, so the runner's own
    // environment stays as it is. environment_entry can read it back from the running process.
    std::vector<char*> environment;
    if (call.mark) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.push_back(*entry);
        }
        environment.push_back(const_cast<char*>(call.mark->c_str()));
        environment.push_back(nullptr);
    }
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(),
                                     call.mark ? environment.data() : environ);
    // posix_spawn returns its error number and need not set errno, so the text is made from the
    // returned value.
    if (failed != 0) {
        result.error = "could not start '" + call.arguments.front() + "': " + std::strerror(failed);
        return result;
    }
    result.pid = pid;
    return result;
}

namespace {

// Splits what waitpid reported: the signal's number for a program that was killed, else its exit
// code.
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

}  // namespace

// Starts the program and waits for its own end, not for that of anything it started. A program
// that could not be started and a wait that failed both give the default status, without a reason.
wait_status run_program(const program_call& call) {
    const spawn_result spawned = spawn_program(call);
    if (!spawned.started()) {
        return wait_status{};
    }
    int raw = 0;
    pid_t waited;
    do {
        waited = ::waitpid(static_cast<pid_t>(spawned.pid), &raw, 0);
    } while (waited < 0 && errno == EINTR);
    return waited < 0 ? wait_status{} : decode(raw);
}

namespace {

// How many signal_watch objects are alive. The first one saves the old mask and actions and the
// last one puts them back; those in between change nothing.
int g_watchers = 0;
sigset_t g_mask_before;
struct sigaction g_actions_before[std::size(k_watched_signals)];

}  // namespace

signal_watch::signal_watch() {
    if (g_watchers++ > 0) {
        return;
    }
    // From here on the watched signals stay pending until a wait lets them in. This closes the gap
    // between looking for an event and going to sleep: a signal that arrives in between ends the
    // next wait at once instead of being missed.
    sigemptyset(&g_watched);
    for (const int signal_number : k_watched_signals) {
        sigaddset(&g_watched, signal_number);
    }
    ::sigprocmask(SIG_BLOCK, &g_watched, &g_mask_before);
    // The old mask may have blocked some of them; while waiting, all of them pass.
    g_wait_mask = g_mask_before;
    for (const int signal_number : k_watched_signals) {
        sigdelset(&g_wait_mask, signal_number);
    }
    // Besides the handlers, the process becomes a subreaper where the system has that. Descendants
    // whose own parent has ended then become its children, so child_processes and
    // collect_ended_child find them too.
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(k_watched_signals); ++i) {
        ::sigaction(k_watched_signals[i], &action, &g_actions_before[i]);
    }
#ifdef PR_SET_CHILD_SUBREAPER
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
    g_watching = true;
}

signal_watch::~signal_watch() {
    if (--g_watchers > 0) {
        return;
    }
    // A signal that came since the last wait is taken here, not by the old handlers.
    termination_pending();
    g_watching = false;
    g_termination = 0;
#ifdef PR_SET_CHILD_SUBREAPER
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
#endif
    // The old actions go back before the mask does: a signal still pending is delivered as soon as
    // it is let through and has to meet the old action.
    for (std::size_t i = 0; i < std::size(k_watched_signals); ++i) {
        ::sigaction(k_watched_signals[i], &g_actions_before[i], nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &g_mask_before, nullptr);
}

// Returns at the timeout, at a watched signal or at a typed key, and does not say which, so the
// caller looks for itself. The key is left unread. A negative timeout waits without limit.
void wait_for_events(int timeout_ms) {
    // 1500 ms become 1 s and 500000000 ns.
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    pollfd input{STDIN_FILENO, POLLIN, 0};
    ::ppoll(&input, g_keys_watched ? 1 : 0, timeout_ms < 0 ? nullptr : &timeout,
            g_watching ? &g_wait_mask : nullptr);
}

// Gives what was recorded so far. A signal that is still blocked and pending shows up only through
// termination_pending or a wait.
int termination_signal() {
    return g_termination;
}

bool termination_pending() {
    if (g_termination != 0 || !g_watching) {
        return g_termination != 0;
    }
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&ending, signal_number);
    }
    // With a timeout of zero this takes a pending signal without waiting. The handler does not run
    // for a signal taken this way, so it is recorded by hand.
    const timespec now{0, 0};
    const int taken = ::sigtimedwait(&ending, nullptr, &now);
    if (taken > 0) {
        note_signal(taken);
    }
    return g_termination != 0;
}

// Collects one ended child, if there is one, and never waits. waitpid gives 0 when children run
// but none has ended, and a negative number when there are none; both give none here. Several ends
// can arrive as a single SIGCHLD, so call it until it gives none.
std::optional<ended_child> collect_ended_child() {
    int raw = 0;
    pid_t pid;
    do {
        pid = ::waitpid(-1, &raw, WNOHANG);
    } while (pid < 0 && errno == EINTR);
    if (pid <= 0) {
        return std::nullopt;
    }
    return ended_child{static_cast<long>(pid), decode(raw)};
}

// A group lives as long as one of its members does, so this can stay true after the program that
// was started has ended.
bool group_exists(long group) {
    return group > 0 && (::kill(-static_cast<pid_t>(group), 0) == 0 || errno == EPERM);
}

// The negative number addresses the whole group. Group 0 is turned away because it would mean the
// runner's own.
void signal_group(long group, int signal_number) {
    if (group > 0) {
        ::kill(-static_cast<pid_t>(group), signal_number);
    }
}

void signal_process(long pid, int signal_number) {
    if (pid > 0) {
        ::kill(static_cast<pid_t>(pid), signal_number);
    }
}

namespace {

// Files under /proc give their size as 0, so this reads on to the end instead of asking for it. A
// file that cannot be opened gives an empty text, and a failure midway gives what was read until
// then.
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
    // The ids are set apart by blanks, with one after the last: "12 34 " gives 12 and 34, and the
    // search then starts at 6, the end of the text.
    std::vector<long> pids;
    std::size_t from = 0;
    while (from < children.size()) {
        std::size_t end = children.find(' ', from);
        end = end == std::string::npos ? children.size() : end;
        if (end > from) {
            pids.push_back(std::atol(children.c_str() + from));
        }
        from = end + 1;
    }
    return pids;
}

// Gives the whole entry, name included, as it stood when the process's program was started. None
// also when the process is gone or its environment may not be read.
std::optional<std::string> environment_entry(long pid, const std::string& name) {
    // The environment is a list of texts each ended by a zero byte.
    const std::string environment = small_file("/proc/" + std::to_string(pid) + "/environ");
    const std::string wanted = name + "=";
    for (std::size_t from = 0; from < environment.size();) {
        std::size_t end = environment.find('\0', from);
        end = end == std::string::npos ? environment.size() : end;
        // Comparing at the beginning of an entry and with the "=" included keeps "RUN" from
        // matching "RUNNER=1" or "MYRUN=1".
        if (environment.compare(from, wanted.size(), wanted) == 0) {
            return environment.substr(from, end - from);
        }
        from = end + 1;
    }
    return std::nullopt;
}

// Setting the system's date does not move this clock. Its zero point is arbitrary, so only
// differences between two readings mean something.
std::int64_t monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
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
    // On a machine with 16 processors, a runner bound to four of them gets 4. The call fails where
    // the system has more processors than the set can hold; then those online are counted, and 1
    // is the least given.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

int error_columns() {
    // 0 when standard error is no terminal, so a caller has to treat that as an unknown width.
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

bool console_is_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

void wait_for_key() {
    // The key is waited for with the watched signals let through, so an interrupt ends the
    // wait instead of waiting behind it.
    key_watch keys;
    // Without a terminal the watch is inactive, and both calls return at once. After an interrupt
    // there may be no key to take, which take_key finds out without blocking.
    keys.wait();
    keys.take_key();
}

// Stays inactive when standard input is no terminal or its settings cannot be read or changed; the
// other methods then do nothing.
key_watch::key_watch() {
    termios saved{};
    if (!console_is_terminal() || ::tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    termios raw = saved;
    // Without ICANON a key arrives at once and not only after Enter, and without ECHO it is not
    // shown. The two values below have a read return as soon as there is one byte.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    std::fflush(stdout);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        // The old settings are kept as plain bytes, from which the destructor restores them.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&saved);
        saved_.assign(bytes, bytes + sizeof saved);
        active_ = true;
        g_keys_watched = true;
    }
}

key_watch::~key_watch() {
    // Only a watch that changed the terminal puts it back; otherwise the saved bytes are empty and
    // there is nothing to copy.
    if (active_) {
        termios saved{};
        std::memcpy(&saved, saved_.data(), sizeof saved);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        g_keys_watched = false;
    }
}

bool key_watch::pending() const {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return active_ && ::poll(&input, 1, 0) > 0;
}

// Takes one byte, and only when one is waiting, so it does not block. A key that sends several
// bytes, as an arrow key does, needs several calls.
bool key_watch::take_key() {
    if (!pending()) {
        return false;
    }
    char key;
    return ::read(STDIN_FILENO, &key, 1) == 1;
}

void key_watch::wait() const {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // A SIGCHLD interrupts the poll as well, but the loop then goes back to waiting. An ending
    // signal is recorded by the handler during the poll, and the loop stops at its next check. The
    // key itself is left for take_key.
    while (active_ && termination_signal() == 0) {
        if (::ppoll(&input, 1, nullptr, g_watching ? &g_wait_mask : nullptr) > 0) {
            return;
        }
    }
}

}  // namespace platform
