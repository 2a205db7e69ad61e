/*
 * Takes advisory locks with flock and does not wait for them. lock_folder and lock_file open their
 * target and pass the descriptor to take_lock. The outcome is a failure, a held lock, or a result
 * with no descriptor that names the other holder from /proc/locks. The lock lasts as long as the
 * descriptor in the result stays open.
 */
#include "common/platform_files.hpp"

// Locks on files and folders, and who holds them.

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

// The process that holds a lock on the open file, read from the system's table of locks;
// 0 where that cannot be told.
long lock_holder(int file) {
    struct stat st {};
    if (::fstat(file, &st) != 0) {
        return 0;
    }
    char wanted[64];
    // Built in the table's own form, so the two can be compared as text: device 253:1 with inode
    // 5678 becomes "fd:01:5678".
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const auto table = open_file("/proc/locks", "r");
    if (!table) {
        return 0;
    }
    char line[512];
    while (std::fgets(line, sizeof line, table->get()) != nullptr) {
        // Each width in the sscanf format is one less than its buffer, which leaves room for the
        // terminating zero.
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
        // EWOULDBLOCK means somebody else has the lock. That is an answer and not a failure; the
        // holder may still be 0 if it let go before the table was read.
        if (errno != EWOULDBLOCK) {
            return fail(reason("lock", path));
        }
        lock.holder = lock_holder(file.get());
        return lock;
    }
    // Closing the descriptor would release the lock, so it moves into the result.
    lock.held = std::move(file);
    return lock;
}

}  // namespace

// flock needs no write access, so opening the folder read-only is enough for an exclusive lock
// too.
expected<held_lock> lock_folder(const std::string& path, lock_kind kind) {
    fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return take_lock(std::move(folder), path, kind == lock_kind::exclusive ? LOCK_EX : LOCK_SH);
}

expected<held_lock> lock_file(const std::string& path) {
    // Made when missing, but existing content is kept, as there is no O_TRUNC.
    fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    // A descriptor that is not valid goes on to take_lock, which reports the failed open while
    // errno still holds its reason.
    if (file.valid() && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        return fail("could not lock '" + path + "': not a plain file");
    }
    return take_lock(std::move(file), path, LOCK_EX);
}

}  // namespace platform
