/*
 * Wraps the system's file calls so that failures come back as values carrying the system's reason.
 * Whole files go through atomic_file: create opens a hidden name beside the target, the caller
 * writes to the stream, and commit syncs, closes and renames; without a commit the destructor
 * removes the hidden file. Appended lines take another path, straight into the file through a
 * descriptor opened for each call. The reasons are built from errno, so they have to be made
 * before another call can change it.
 */
#include "common/platform_files.hpp"

// Files: opened, read at an offset, appended to, renamed into place once complete.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/platform_internal.hpp"

namespace platform {

using namespace detail;

expected<fd> open_for_reading(const std::string& path) {
    fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return fail(reason("open", path));
    }
    return file;
}

// Setting -1 afterwards makes a second reset, or the destructor after it, do nothing.
void fd::reset() {
    if (value_ >= 0) {
        ::close(value_);
    }
    value_ = -1;
}

expected<file_ptr> open_file(const std::string& path, const char* mode) {
    // "e" makes the descriptor close-on-exec, so no child inherits it.
    std::string m(mode);
    m += 'e';
    file_ptr file(std::fopen(path.c_str(), m.c_str()));
    if (!file) {
        return fail(reason(m[0] == 'r' ? "open" : "create", path));
    }
    return file;
}

std::string last_error() {
    return std::strerror(errno);
}

bool path_exists(const std::string& path) {
    // access follows links, so a link whose target is gone counts as missing.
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
    // The first lstat sees the link itself. A link to a folder is therefore neither a folder nor a
    // regular file here, while a link to a plain file is regular and has the target's size.
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0) {
            // The link's target cannot be reached, so the size is that of the link itself.
            return file_status{static_cast<std::int64_t>(st.st_size), false, false};
        }
        return file_status{static_cast<std::int64_t>(target.st_size), false,
                           S_ISREG(target.st_mode)};
    }
    return file_status{static_cast<std::int64_t>(st.st_size), S_ISDIR(st.st_mode),
                       S_ISREG(st.st_mode)};
}

status make_directory(const std::string& path) {
    return checked(::mkdir(path.c_str(), 0777), "create folder", path);
}
status remove_directory(const std::string& path) {
    return checked(::rmdir(path.c_str()), "remove the folder", path);
}
status remove_file(const std::string& path) {
    return checked(::unlink(path.c_str()), "remove", path);
}
status rename_path(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return fail("could not rename '" + from + "' to '" + to + "': " + std::strerror(errno));
    }
    return {};
}

status clone_file(const std::string& from, const std::string& to) {
    const fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid()) {
        return fail(reason("open", from));
    }
    const fd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!target.valid()) {
        return fail(reason("create", to));
    }
    if (::ioctl(target.get(), FICLONE, source.get()) != 0) {
        // The reason is kept before unlink, which may change errno. The target was created or
        // emptied above, so it is removed rather than left behind empty.
        const std::string why = std::strerror(errno);
        (void)::unlink(to.c_str());
        return fail("could not clone '" + from + "' to '" + to + "': " + why);
    }
    return {};
}

status truncate_file(const std::string& path, std::int64_t size) {
    return checked(::truncate(path.c_str(), static_cast<off_t>(size)), "truncate", path);
}

namespace detail {

std::string reason(const std::string& operation, const std::string& path) {
    return "could not " + operation + " '" + path + "': " + std::strerror(errno);
}

status checked(int result, const std::string& operation, const std::string& path) {
    if (result != 0) {
        return fail(reason(operation, path));
    }
    return {};
}

bool write_all(int file, std::string_view data) {
    while (!data.empty()) {
        // write may take fewer bytes than offered: of 100 bytes it may take 60, and the next round
        // offers the remaining 40. An interruption before any byte was taken is tried again.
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

}  // namespace detail

std::string partial_path(const std::string& path) {
    // A hidden name in the same folder: the rename stays on one file system, and readers
    // that pick files by their ending pass it by.
    const std::size_t slash = path.rfind(k_separator);
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = path.substr(name_at);
    // The dot and ".partial" take 9 bytes, so names of up to 246 bytes are kept whole within the
    // limit of 255.
    if (1 + name.size() + k_partial_suffix.size() <= k_longest_name) {
        return path.substr(0, name_at) + "." + name + std::string(k_partial_suffix);
    }
    // A name that leaves no room for the marks is shortened, and told apart from the other
    // names it shares its beginning with by a hash of it; so the temporary name always fits
    // where the name itself does.
    std::uint64_t hash = 14695981039346656037ull;
    // The hash runs over the whole name, not just the part cut off, and the same name gives the
    // same temporary name each time.
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    // Leaves room for the dot, the "~", 16 hash digits and the suffix: 255 - 1 - 1 - 16 - 8 = 229
    // bytes of the name, which brings the result to exactly 255.
    const std::size_t kept = k_longest_name - 1 - 1 - 16 - k_partial_suffix.size();
    return path.substr(0, name_at) + "." + name.substr(0, kept) + "~" + digits +
           std::string(k_partial_suffix);
}

expected<atomic_file> atomic_file::create(const std::string& path) {
    std::string temporary;
    struct stat st {};
    // A path that does not exist yet also gets a temporary name; an existing device, pipe or other
    // special file leaves it empty, which the other methods read as "written in place".
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        temporary = partial_path(path);
    }
    const std::string& target = temporary.empty() ? path : temporary;
    // Mode "wb" empties whatever an earlier, killed run left under the same temporary name.
    expected<file_ptr> file = open_file(target, "wb");
    if (!file) {
        return file.failed();
    }
    return atomic_file(path, std::move(temporary), std::move(*file));
}

atomic_file::atomic_file(std::string path, std::string temporary, file_ptr file)
    : path_(std::move(path)), temporary_(std::move(temporary)), file_(std::move(file)) {}

atomic_file::atomic_file(atomic_file&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)) {
    // A moved-from string may hold anything, so it is cleared to leave the old object naming no
    // file.
    other.temporary_.clear();
}

atomic_file::~atomic_file() {
    // An open stream here means that commit was never called, since commit gives the stream up. A
    // file written in place is closed but stays.
    if (file_) {
        file_.reset();
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
        }
    }
}

// To be called once, as it gives up the stream. The order matters: the stream's buffer goes to the
// system, the system's copy to the disk, and the rename comes last, so the final name never points
// to data that is not yet stored. After a failure the temporary file is removed and an existing
// target is left as it was.
status atomic_file::commit() {
    const std::string& target = temporary_.empty() ? path_ : temporary_;
    std::optional<std::string> failure;
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()) != 0) {
        // Files written in place are not synced: a pipe or terminal does not support it, and the
        // error would fail a good write.
        failure = reason("write to", target);
    } else if (!temporary_.empty() && ::fsync(::fileno(file_.get())) != 0) {
        failure = reason("sync", target);
    }
    // The stream is closed even after an earlier failure, whose reason is kept as the first cause.
    if (std::fclose(file_.release()) != 0 && !failure) {
        failure = reason("write to", target);
    }
    if (!failure && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        failure =
            "could not rename '" + temporary_ + "' to '" + path_ + "': " + std::strerror(errno);
    }
    if (failure && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
    temporary_.clear();
    if (failure) {
        return fail(*failure);
    }
    return {};
}

expected<file_ptr> anonymous_file(const std::string& folder) {
    // O_TMPFILE takes the folder's path and makes a file without an entry in it.
    int file = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file < 0) {
        // A file system without such files: a named one, removed at once.
        std::string pattern =
            folder + (folder.empty() || folder.back() == k_separator ? "" : "/") + ".spool.XXXXXX";
        // mkostemp replaces the X's in the pattern itself, so the unlink below uses the name that
        // was really made.
        file = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (file >= 0) {
            ::unlink(pattern.c_str());
        }
    }
    if (file < 0) {
        return fail(reason("create a temporary file in", folder));
    }
    std::FILE* stream = ::fdopen(file, "w+b");
    if (stream == nullptr) {
        // The stream owns the descriptor once fdopen succeeds; until then it has to be closed by
        // hand, after the reason is taken from errno.
        const std::string why = reason("open a temporary file in", folder);
        ::close(file);
        return fail(why);
    }
    return file_ptr(stream);
}

expected<std::size_t> read_some_at(int file, std::uint64_t offset, char* into, std::size_t length) {
    for (;;) {
        // pread takes its own offset and leaves the descriptor's position alone, which is what
        // lets readers share the file.
        const ssize_t got = ::pread(file, into, length, static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return fail(std::string("could not read: ") + std::strerror(errno));
        }
    }
}

status read_at(int file, std::uint64_t offset, char* into, std::size_t length) {
    while (length > 0) {
        // A short read moves all three values on: if 60 of 100 bytes come, the next round asks for
        // 40 at an offset 60 further. Reaching the end of the file first is a failure, though the
        // bytes read so far are already in the buffer.
        const ssize_t got = ::pread(file, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fail(std::string("could not read: ") + std::strerror(errno));
        }
        if (got == 0) {
            return fail("could not read: the file ends early");
        }
        into += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return {};
}

status write_file_atomically(const std::string& path, std::string_view data) {
    expected<atomic_file> file = atomic_file::create(path);
    if (!file) {
        return file.failed();
    }
    // A short write leaves the stream's error flag set, which commit reports.
    std::fwrite(data.data(), 1, data.size(), file->get());
    return file->commit();
}

namespace {

// Opens a file to append to: never through a link, and never a pipe, which would block
// until read.
expected<fd> open_to_append(const std::string& path) {
    // With O_NONBLOCK, opening a pipe that has no reader fails at once. O_NOFOLLOW refuses a link
    // as the last part of the path; links among the folders above it are still followed.
    fd file(::open(path.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    if (!file.valid()) {
        return fail(reason("open", path));
    }
    struct stat st {};
    // The check is made on the open descriptor, so it holds for the very file that will be
    // written, even if the path is given to another one meanwhile.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail("could not append to '" + path + "': not a plain file");
    }
    return file;
}

status append_to(const fd& file, const std::string& path, std::string_view line) {
    // Line and newline are joined first so that they go out in one write, which O_APPEND places at
    // the file's current end.
    std::string text(line);
    text += '\n';
    if (!write_all(file.get(), text)) {
        return fail(reason("write to", path));
    }
    return {};
}

status sync_open(const fd& file, const std::string& path) {
    // fdatasync stores the data and the new file size needed to read it back, but may leave out
    // details such as the times.
    if (::fdatasync(file.get()) != 0) {
        return fail(reason("sync", path));
    }
    return {};
}

}  // namespace

status append_line(const std::string& path, std::string_view line) {
    expected<fd> file = open_to_append(path);
    if (!file) {
        return file.failed();
    }
    return append_to(*file, path, line);
}

status sync_file(const std::string& path) {
    // Syncing works on the file, not on one descriptor, so this also covers lines that append_line
    // wrote through descriptors closed since. A missing file is created empty.
    expected<fd> file = open_to_append(path);
    if (!file) {
        return file.failed();
    }
    return sync_open(*file, path);
}

status append_line_durably(const std::string& path, std::string_view line) {
    expected<fd> file = open_to_append(path);
    if (!file) {
        return file.failed();
    }
    // One descriptor serves both steps, so the file synced is the one written. If the sync fails,
    // the line may be in the file all the same.
    if (status appended = append_to(*file, path, line); !appended) {
        return appended;
    }
    return sync_open(*file, path);
}

}  // namespace platform
