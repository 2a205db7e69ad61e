/*
 * Works out where paths lead. resolved_path asks the file system and needs the path to exist,
 * while absolute_path merely joins texts. relative_path resolves both its paths first, then
 * compares them name by name with names_of.
 */
#include "common/platform_files.hpp"

// Paths: the current folder, resolved, absolute and relative paths.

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

expected<std::string> current_directory() {
    std::vector<char> buffer(PATH_MAX + 1);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer was too small, so it is doubled and tried again; any other error
        // is final.
        if (errno != ERANGE) {
            return fail(std::string("could not get the current folder: ") + std::strerror(errno));
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::optional<std::string> resolved_path(const std::string& path) {
    // With a null buffer realpath allocates the result by malloc, hence free and not delete.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

// Links and ".." stay as they are. "a" becomes "/home/a" in "/home" and "/a" in "/", without a
// doubled separator. If the current folder cannot be had, the path comes back unchanged.
std::string absolute_path(const std::string& path) {
    if (!path.empty() && path.front() == k_separator) {
        return path;
    }
    const std::string here = current_directory().value_or("");
    return here.empty() || here.back() == k_separator ? here + path : here + k_separator + path;
}

namespace {

// Empty parts are dropped: "/a//b/" gives "a" and "b", and "/" gives no names.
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

// From base "/a/d" to "/a/b/c" one name is shared, so one ".." leaves "d" and the result is
// "../b/c". None when either path cannot be resolved.
std::optional<std::string> relative_path(const std::string& path, const std::string& base) {
    const auto to = resolved_path(path);
    const auto from = resolved_path(base);
    if (!to || !from) {
        return std::nullopt;
    }
    const std::vector<std::string> target = names_of(*to);
    const std::vector<std::string> start = names_of(*from);
    std::size_t common = 0;
    // Whole names are compared, so "/ab" and "/a" have nothing in common.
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
    // Both paths led to the same place.
    return way.empty() ? "." : way;
}

}  // namespace platform
