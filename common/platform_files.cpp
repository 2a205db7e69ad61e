#include "common/platform_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

namespace {

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

expected<fd> open_for_reading(const std::string& path) {
    fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return fail(reason("open", path));
    }
    return file;
}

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

status link_path(const std::string& from, const std::string& to) {
    // A link named as the source is followed: the target names what it points to.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return fail("could not link '" + from + "' to '" + to + "': " + std::strerror(errno));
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
    if (1 + name.size() + k_partial_suffix.size() <= k_longest_name) {
        return path.substr(0, name_at) + "." + name + std::string(k_partial_suffix);
    }
    // A name that leaves no room for the marks is shortened, and told apart from the other
    // names it shares its beginning with by a hash of it; so the temporary name always fits
    // where the name itself does.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    const std::size_t kept = k_longest_name - 1 - 1 - 16 - k_partial_suffix.size();
    return path.substr(0, name_at) + "." + name.substr(0, kept) + "~" + digits +
           std::string(k_partial_suffix);
}

expected<atomic_file> atomic_file::create(const std::string& path) {
    std::string temporary;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        temporary = partial_path(path);
    }
    const std::string& target = temporary.empty() ? path : temporary;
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
    other.temporary_.clear();
}

atomic_file::~atomic_file() {
    if (file_) {
        file_.reset();
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
        }
    }
}

status atomic_file::commit() {
    const std::string& target = temporary_.empty() ? path_ : temporary_;
    std::optional<std::string> failure;
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()) != 0) {
        failure = reason("write to", target);
    } else if (!temporary_.empty() && ::fsync(::fileno(file_.get())) != 0) {
        failure = reason("sync", target);
    }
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
        return fail(reason("create a temporary file in", folder));
    }
    std::FILE* stream = ::fdopen(file, "w+b");
    if (stream == nullptr) {
        const std::string why = reason("open a temporary file in", folder);
        ::close(file);
        return fail(why);
    }
    return file_ptr(stream);
}

expected<std::size_t> read_some_at(int file, std::uint64_t offset, char* into, std::size_t length) {
    for (;;) {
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
    fd file(::open(path.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    if (!file.valid()) {
        return fail(reason("open", path));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fail("could not append to '" + path + "': not a plain file");
    }
    return file;
}

status append_to(const fd& file, const std::string& path, std::string_view line) {
    std::string text(line);
    text += '\n';
    if (!write_all(file.get(), text)) {
        return fail(reason("write to", path));
    }
    return {};
}

status sync_open(const fd& file, const std::string& path) {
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
    if (status appended = append_to(*file, path, line); !appended) {
        return appended;
    }
    return sync_open(*file, path);
}

expected<std::vector<std::string>> read_directory(const std::string& path) {
    std::unique_ptr<DIR, dir_closer> dir(::opendir(path.c_str()));
    if (!dir) {
        return fail(reason("open the folder", path));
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

expected<fd> open_folder(const std::string& path, through_link link) {
    fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                       (link == through_link::yes ? 0 : O_NOFOLLOW)));
    if (!folder.valid()) {
        return fail(reason("open the folder", path));
    }
    return folder;
}

expected<fd> open_folder_at(int folder, const std::string& name) {
    fd opened(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid()) {
        return fail(reason("open the folder", name));
    }
    return opened;
}

expected<std::vector<std::string>> read_directory_at(int folder) {
    // The stream gets a descriptor of its own, so the caller's stays open.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return fail(std::string("could not read a folder: ") + std::strerror(errno));
    }
    std::unique_ptr<DIR, dir_closer> dir(::fdopendir(copy));
    if (!dir) {
        const std::string why = std::string("could not read a folder: ") + std::strerror(errno);
        ::close(copy);
        return fail(why);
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

status remove_file_at(int folder, const std::string& name) {
    return checked(::unlinkat(folder, name.c_str(), 0), "remove", name);
}

status remove_folder_at(int folder, const std::string& name) {
    return checked(::unlinkat(folder, name.c_str(), AT_REMOVEDIR), "remove the folder", name);
}

expected<file_ptr> open_file_at(int folder, const std::string& name) {
    const int file = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return fail(reason("open", name));
    }
    std::FILE* stream = ::fdopen(file, "rb");
    if (stream == nullptr) {
        const std::string why = reason("open", name);
        ::close(file);
        return fail(why);
    }
    return file_ptr(stream);
}

namespace {

status copy_plain_file(int from_folder, int to_folder, const std::string& name,
                       const struct stat& st, const std::string& shown) {
    const fd in(::openat(from_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) {
        return fail(reason("open", shown));
    }
    const fd out(::openat(to_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          st.st_mode & 07777));
    if (!out.valid()) {
        return fail(reason("create", shown));
    }
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fail(reason("read", shown));
        }
        if (got == 0) {
            break;
        }
        if (!write_all(out.get(), std::string_view(block.data(), static_cast<std::size_t>(got)))) {
            return fail(reason("write", shown));
        }
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    return {};
}

status copy_folder_content(int from_folder, int to_folder, const std::string& shown) {
    const auto names = read_directory_at(from_folder);
    if (!names) {
        return fail(reason("read", shown));
    }
    for (const std::string& name : *names) {
        const std::string path = shown + k_separator + name;
        struct stat st {};
        if (::fstatat(from_folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(reason("look at", path));
        }
        if (S_ISDIR(st.st_mode)) {
            if (::mkdirat(to_folder, name.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
                return fail(reason("create", path));
            }
            const auto from = open_folder_at(from_folder, name);
            const auto to = open_folder_at(to_folder, name);
            if (!from || !to) {
                return fail(reason("open", path));
            }
            if (auto copied = copy_folder_content(from->get(), to->get(), path); !copied) {
                return copied;
            }
            ::fchmod(to->get(), st.st_mode & 07777);
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length =
                ::readlinkat(from_folder, name.c_str(), target.data(), target.size() - 1);
            if (length < 0 || static_cast<std::size_t>(length) >= target.size() - 1) {
                return fail(reason("read the link", path));
            }
            target[static_cast<std::size_t>(length)] = '\0';
            if (::symlinkat(target.data(), to_folder, name.c_str()) != 0) {
                return fail(reason("create the link", path));
            }
        } else if (S_ISREG(st.st_mode)) {
            if (auto copied = copy_plain_file(from_folder, to_folder, name, st, path); !copied) {
                return copied;
            }
        }
    }
    return {};
}

}  // namespace

status copy_tree(const std::string& from, const std::string& to) {
    const auto source = open_folder(from, through_link::no);
    struct stat st {};
    if (!source || ::fstat(source->get(), &st) != 0) {
        return fail(reason("open", from));
    }
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
        return fail(reason("create", to));
    }
    const auto target = open_folder(to, through_link::no);
    if (!target) {
        return fail(reason("open", to));
    }
    if (auto copied = copy_folder_content(source->get(), target->get(), from); !copied) {
        return copied;
    }
    ::fchmod(target->get(), st.st_mode & 07777);
    return {};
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
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const auto table = open_file("/proc/locks", "r");
    if (!table) {
        return 0;
    }
    char line[512];
    while (std::fgets(line, sizeof line, table->get()) != nullptr) {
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
            return pid;
        }
    }
    return 0;
}

expected<held_lock> take_lock(fd file, const std::string& path, int operation) {
    held_lock lock;
    if (!file.valid()) {
        return fail(reason("open", path));
    }
    while (::flock(file.get(), operation | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return fail(reason("lock", path));
        }
        lock.holder = lock_holder(file.get());
        return lock;
    }
    lock.held = std::move(file);
    return lock;
}

}  // namespace

expected<held_lock> lock_folder(const std::string& path, lock_kind kind) {
    fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return take_lock(std::move(folder), path, kind == lock_kind::exclusive ? LOCK_EX : LOCK_SH);
}

expected<held_lock> lock_file(const std::string& path) {
    fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    if (file.valid() && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        return fail("could not lock '" + path + "': not a plain file");
    }
    return take_lock(std::move(file), path, LOCK_EX);
}

expected<std::string> current_directory() {
    std::vector<char> buffer(PATH_MAX + 1);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return fail(std::string("could not get the current folder: ") + std::strerror(errno));
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::optional<std::string> resolved_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path.front() == k_separator) {
        return path;
    }
    const std::string here = current_directory().value_or("");
    return here.empty() || here.back() == k_separator ? here + path : here + k_separator + path;
}

namespace {

std::vector<std::string> names_of(const std::string& path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t next = path.find(k_separator, at);
        if (next == std::string::npos) {
            next = path.size();
        }
        if (next > at) {
            names.push_back(path.substr(at, next - at));
        }
        at = next + 1;
    }
    return names;
}

}  // namespace

std::optional<std::string> relative_path(const std::string& path, const std::string& base) {
    const auto to = resolved_path(path);
    const auto from = resolved_path(base);
    if (!to || !from) {
        return std::nullopt;
    }
    const std::vector<std::string> target = names_of(*to);
    const std::vector<std::string> start = names_of(*from);
    std::size_t common = 0;
    while (common < target.size() && common < start.size() && target[common] == start[common]) {
        ++common;
    }
    std::string way;
    for (std::size_t i = common; i < start.size(); ++i) {
        way += way.empty() ? ".." : "/..";
    }
    for (std::size_t i = common; i < target.size(); ++i) {
        way += (way.empty() ? "" : "/") + target[i];
    }
    return way.empty() ? "." : way;
}

status make_directories(const std::string& path) {
    std::string made;
    for (std::size_t at = 0; at != std::string::npos;) {
        at = path.find(k_separator, at + 1);
        made = path.substr(0, at);
        if (made.empty() || path_exists(made)) {
            continue;
        }
        // Another process may make it meanwhile: what counts is that it is there.
        if (auto created = make_directory(made); !created && !path_exists(made)) {
            return created;
        }
    }
    const auto found = stat_path(path);
    if (!found || !found->is_folder) {
        return fail("could not make the folder '" + path + "': something else is in its place");
    }
    return {};
}

expected<std::string> make_temporary_folder(const std::string& prefix) {
    const std::string folder = get_environment("TMPDIR").value_or("");
    std::string pattern =
        (folder.empty() ? std::string("/tmp") : folder) + "/" + prefix + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail("could not make a temporary folder '" + pattern + "': " + std::strerror(errno));
    }
    return pattern;
}

}  // namespace platform
