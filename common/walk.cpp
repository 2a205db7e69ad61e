#include "walk.hpp"

#include <cstdio>

#include "console.hpp"
#include "strings.hpp"

namespace {

bool is_dot_entry(const std::string& name) {
    return name == "." || name == "..";
}

// The status of one entry as the walk sees it; none, after the message, when it cannot be
// taken.
std::optional<platform::file_status> status_of(const std::string& path) {
    auto info = platform::entry_status(path);
    if (!info) {
        console::print("parse_directory() - could not stat '%s'\n", path.c_str());
    }
    return info;
}

}  // namespace

void parse_directory(const std::string& folder, int recursive, const walk_callback& callback) {
    if (!platform::path_exists(folder)) {
        return;
    }
    const auto names = platform::read_directory(folder);
    if (!names) {
        console::print("parse_directory() - could not open '%s'\n", folder.c_str());
        return;
    }
    directory_entry level;
    level.folder = folder;
    level.kind = walk_begin;
    callback(level);

    for (const std::string& name : *names) {
        if (is_dot_entry(name)) {
            continue;
        }
        const std::string path = join_path(folder, name);
        const auto info = status_of(path);
        if (!info) {
            continue;
        }
        directory_entry entry = level;
        entry.name = name;
        entry.path = path;
        entry.info = &*info;
        if (info->is_folder) {
            entry.kind = walk_folder;
            callback(entry);
            if (recursive != 0) {
                parse_directory(path, recursive, callback);
            }
            entry.kind = walk_folder_done;
            callback(entry);
        } else {
            entry.kind = walk_file;
            callback(entry);
        }
    }
    level.kind = walk_end;
    callback(level);
}

void clear_folder(const std::string& folder, int remove_self) {
    if (!platform::path_exists(folder)) {
        return;
    }
    if (const auto names = platform::read_directory(folder)) {
        for (const std::string& name : *names) {
            if (is_dot_entry(name)) {
                continue;
            }
            const std::string path = join_path(folder, name);
            const auto info = status_of(path);
            if (!info) {
                continue;
            }
            if (info->is_folder) {
                clear_folder(path, 1);
            } else {
                platform::remove_file(path);
            }
        }
    } else {
        console::print("parse_directory() - could not open '%s'\n", folder.c_str());
    }
    if (remove_self != 0) {
        platform::remove_directory(folder);
    }
}
