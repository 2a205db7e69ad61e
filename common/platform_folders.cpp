/*
 * Lists, inspects, copies, removes and makes folders and their entries. Functions with an open
 * folder's descriptor and an entry name do one step of a walk, so a walk stays in the folders it
 * opened even if a path above them is renamed. copy_tree opens source and target once, then
 * copy_folder_content goes down level by level through such descriptors and hands plain files to
 * copy_plain_file. Failures carry the system's reason, so their text has to be built before
 * another call can overwrite errno.
 */
#include "common/platform_files.hpp"

// Folders: read in byte-wise name order, walked by descriptor, copied across file systems, made.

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

// closedir also closes the descriptor under the stream, so whoever gives a descriptor to fdopendir
// must not close it again.
struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

// The list still holds "." and "..", unlike the one from read_directory_at, so a caller that goes
// down into the names has to pass over them.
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

// O_NOFOLLOW concerns the last part of the path alone: with through_link::no a link there makes
// the open fail, while links earlier in the path are still followed. O_DIRECTORY refuses anything
// that is not a folder.
expected<fd> open_folder(const std::string& path, through_link link) {
    fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                       (link == through_link::yes ? 0 : O_NOFOLLOW)));
    if (!folder.valid()) {
        return fail(reason("open the folder", path));
    }
    return folder;
}

// A link under this name makes the open fail, so a walk cannot be led out of its tree by an entry
// that turned into a link after it was looked at.
expected<fd> open_folder_at(int folder, const std::string& name) {
    fd opened(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid()) {
        return fail(reason("open the folder", name));
    }
    return opened;
}

// A duplicated descriptor shares its read position with the original, so the stream is rewound
// before reading. Without that, a second listing of the same folder would start where the first
// one ended and find nothing.
expected<std::vector<std::string>> read_directory_at(int folder) {
    // The stream gets a descriptor of its own, so the caller's stays open.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return fail(std::string("could not read a folder: ") + std::strerror(errno));
    }
    // Once fdopendir succeeds the stream owns the copy; when it fails the copy is still ours and
    // is closed by hand below.
    std::unique_ptr<DIR, dir_closer> dir(::fdopendir(copy));
    if (!dir) {
        // The text is made before close, which may change errno.
        const std::string why = std::string("could not read a folder: ") + std::strerror(errno);
        ::close(copy);
        return fail(why);
    }
    ::rewinddir(dir.get());
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // Left out so that a recursive walk neither enters the same folder again nor climbs to its
        // parent.
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A link is described by its target's size and plainness, yet is not reported as a folder even
// when it leads to one, so a walk going by that flag does not go through links. A link to a folder
// thus has both flags false. None means the entry could not be looked at.
std::optional<file_status> entry_status_at(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        // Flags of 0 follow the link. If that fails, as for a link to nothing, the link's own size
        // is given with both flags false.
        if (::fstatat(folder, name.c_str(), &target, 0) != 0) {
            return file_status{static_cast<std::int64_t>(st.st_size), false, false};
        }
        return file_status{static_cast<std::int64_t>(target.st_size), false,
                           S_ISREG(target.st_mode)};
    }
    return file_status{static_cast<std::int64_t>(st.st_size), S_ISDIR(st.st_mode),
                       S_ISREG(st.st_mode)};
}

// Without AT_REMOVEDIR a folder is refused, and a link is removed itself while its target stays.
status remove_file_at(int folder, const std::string& name) {
    return checked(::unlinkat(folder, name.c_str(), 0), "remove", name);
}

// The system removes a folder this way only when it is empty, so its content has to go first.
status remove_folder_at(int folder, const std::string& name) {
    return checked(::unlinkat(folder, name.c_str(), AT_REMOVEDIR), "remove the folder", name);
}

// Links are followed here, in keeping with entry_status_at, which reports a link to a plain file
// as plain.
expected<file_ptr> open_file_at(int folder, const std::string& name) {
    const int file = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return fail(reason("open", name));
    }
    std::FILE* stream = ::fdopen(file, "rb");
    if (stream == nullptr) {
        // fdopen did not take the descriptor, so it is closed here, after the reason has been read
        // from errno.
        const std::string why = reason("open", name);
        ::close(file);
        return fail(why);
    }
    return file_ptr(stream);
}

namespace {

// The caller's stat result supplies the mode and the times. O_EXCL makes an existing target a
// failure, so nothing is overwritten. A source mode without write permission, such as 0444, does
// not hinder the copy: the mode governs later opens, not the descriptor that created the file.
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
        // A signal interrupted the read before any byte came, so it is simply tried again.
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
    // The times are set after the last write, since each write would move the modification time
    // again. A failure to set them does not fail the copy.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    return {};
}

// All work goes through the two descriptors; the shown path serves the messages alone. Entries
// other than folders, links and plain files, such as sockets or pipes, are passed over without a
// failure. The first failure ends the copy and leaves what was already made. Each level keeps two
// more descriptors open, so depth is bounded by the descriptor limit.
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
            // The owner gets full access while the folder is filled. A source mode of 0555 becomes
            // 0755 here, and the fchmod after the recursion asks for 0555 again; done earlier, it
            // could stop the entries from being created.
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
            // readlinkat cuts a long target without saying so, so a result that fills all the room
            // offered counts as too long: with a PATH_MAX of 4096, 4095 bytes pass and 4096 are
            // refused.
            if (length < 0 || static_cast<std::size_t>(length) >= target.size() - 1) {
                return fail(reason("read the link", path));
            }
            // readlinkat writes no terminating zero, and symlinkat needs one.
            target[static_cast<std::size_t>(length)] = '\0';
            // The link's text is copied unchanged, so a relative link now starts from its new
            // place.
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

// The target must not exist yet and its parent must, as mkdir makes just the last folder. A source
// that is itself a link is refused. After a failure the partial copy stays, and messages about
// entries name them by their source path.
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

// lstat looks at the entry itself, so a link to nothing still counts; a path that is missing gives
// false.
bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Makes each leading part in turn: "/a/b" gives "/a", then "/a/b", when find runs out and substr
// takes the whole path. The search starts one past the last separator, so a leading one yields no
// empty part.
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
    // path_exists is content with an entry of another kind, so a plain file in the last place is
    // caught here.
    const auto found = stat_path(path);
    if (!found || !found->is_folder) {
        return fail("could not make the folder '" + path + "': something else is in its place");
    }
    return {};
}

// An empty TMPDIR counts as unset: the prefix "run" then gives "/tmp/run.XXXXXX". Nothing here
// removes the folder again.
expected<std::string> make_temporary_folder(const std::string& prefix) {
    const std::string folder = get_environment("TMPDIR").value_or("");
    std::string pattern =
        (folder.empty() ? std::string("/tmp") : folder) + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the six X's inside the string itself, so the pattern becomes the new
    // folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail("could not make a temporary folder '" + pattern + "': " + std::strerror(errno));
    }
    return pattern;
}

}  // namespace platform
