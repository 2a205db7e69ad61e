#include "walk.hpp"

#include <optional>
#include <vector>

#include "console.hpp"
#include "strings.hpp"

namespace {

// The status of one entry as the walk sees it; none, after the message, when it cannot be
// taken.
std::optional<platform::file_status> status_of(int folder, const std::string& name,
                                               const std::string& path) {
    auto info = platform::entry_status_at(folder, name);
    if (!info) {
        console::print("parse_directory() - could not stat '%s'\n", path.c_str());
    }
    return info;
}

// The names in the open folder at `path`; none, after the message, when it cannot be read.
std::optional<std::vector<std::string>> names_in(int folder, const std::string& path) {
    auto names = platform::read_directory_at(folder);
    if (!names) {
        console::print("parse_directory() - could not open '%s'\n", path.c_str());
    }
    return names;
}

// Steps into the subfolder `name` (at `path`) of the open folder, runs `body` on it, and
// gives the folder back open. Only the subfolder is held open meanwhile, and the folder is
// opened again from it, so a tree of any depth needs two descriptors at a time. When the
// subfolder cannot be opened, the message, and the folder back as it was; none when the
// way back is lost.
template <typename Body>
platform::fd step_into(platform::fd folder, const std::string& name, const std::string& path,
                       Body body) {
    platform::fd child = platform::open_folder_at(folder.get(), name);
    if (!child.valid()) {
        console::print("parse_directory() - could not open '%s'\n", path.c_str());
        return folder;
    }
    folder.reset();
    child = body(std::move(child));
    return platform::open_folder_at(child.get(), "..");
}

platform::fd walk_open(platform::fd folder, const std::string& path, int recursive,
                       const walk_callback& callback) {
    const auto names = names_in(folder.get(), path);
    if (!names) {
        return folder;
    }
    directory_entry level;
    level.folder = path;
    level.kind = walk_begin;
    level.folder_fd = folder.get();
    callback(level);

    for (const std::string& name : *names) {
        const std::string entry_path = join_path(path, name);
        const auto info = status_of(folder.get(), name, entry_path);
        if (!info) {
            continue;
        }
        directory_entry entry = level;
        entry.name = name;
        entry.path = entry_path;
        entry.info = &*info;
        if (info->is_folder) {
            entry.kind = walk_folder;
            callback(entry);
            if (recursive != 0) {
                folder = step_into(std::move(folder), name, entry_path, [&](platform::fd child) {
                    return walk_open(std::move(child), entry_path, recursive, callback);
                });
                if (!folder.valid()) {
                    return folder;
                }
                entry.folder_fd = folder.get();
            }
            entry.kind = walk_folder_done;
            callback(entry);
        } else {
            entry.kind = walk_file;
            callback(entry);
        }
    }
    level.kind = walk_end;
    level.folder_fd = folder.get();
    callback(level);
    return folder;
}

platform::fd clear_open(platform::fd folder, const std::string& path,
                        const std::function<bool()>& stop) {
    const auto names = names_in(folder.get(), path);
    if (!names) {
        return folder;
    }
    for (const std::string& name : *names) {
        if (stop && stop()) {
            return folder;
        }
        const std::string entry_path = join_path(path, name);
        const auto info = status_of(folder.get(), name, entry_path);
        if (!info) {
            continue;
        }
        if (!info->is_folder) {
            platform::remove_file_at(folder.get(), name);
            continue;
        }
        folder = step_into(std::move(folder), name, entry_path, [&](platform::fd child) {
            return clear_open(std::move(child), entry_path, stop);
        });
        if (!folder.valid()) {
            return folder;
        }
        platform::remove_folder_at(folder.get(), name);
    }
    return folder;
}

// Prunes the open folder; true when it is left empty.
platform::fd prune_open(platform::fd folder, const std::string& path, const std::string& keep,
                        bool& empty) {
    empty = false;
    const auto names = names_in(folder.get(), path);
    if (!names) {
        return folder;
    }
    bool kept = false;
    for (const std::string& name : *names) {
        const std::string entry_path = join_path(path, name);
        const auto info = status_of(folder.get(), name, entry_path);
        if (!info) {
            kept = true;
            continue;
        }
        if (!info->is_folder) {
            kept = platform::remove_file_at(folder.get(), name) != 0 || kept;
            continue;
        }
        if (name == keep) {
            kept = true;
            continue;
        }
        bool child_empty = false;
        folder = step_into(std::move(folder), name, entry_path, [&](platform::fd child) {
            return prune_open(std::move(child), entry_path, keep, child_empty);
        });
        if (!folder.valid()) {
            return folder;
        }
        kept = !(child_empty && platform::remove_folder_at(folder.get(), name) == 0) || kept;
    }
    empty = !kept;
    return folder;
}

}  // namespace

void parse_directory(const std::string& folder, int recursive, const walk_callback& callback) {
    if (!platform::path_exists(folder)) {
        return;
    }
    platform::fd open = platform::open_folder(folder, true);
    if (!open.valid()) {
        console::print("parse_directory() - could not open '%s'\n", folder.c_str());
        return;
    }
    walk_open(std::move(open), folder, recursive, callback);
}

void clear_folder(const std::string& folder, int remove_self, bool follow_link,
                  const std::function<bool()>& stop) {
    const auto status = platform::entry_status(folder);
    const bool link = platform::is_link(folder);
    if (!status && !link) {
        return;
    }
    if ((link && !follow_link) || (!link && !status->is_folder)) {
        // Whatever took the folder's place is removed itself; nothing through it.
        if (remove_self != 0) {
            platform::remove_file(folder);
        }
        return;
    }
    platform::fd open = platform::open_folder(folder, follow_link);
    if (!open.valid()) {
        console::print("parse_directory() - could not open '%s'\n", folder.c_str());
    } else {
        clear_open(std::move(open), folder, stop);
    }
    if (remove_self != 0 && !(stop && stop())) {
        platform::remove_directory(folder);
    }
}

void prune_folder(const std::string& folder, const std::string& keep) {
    platform::fd open = platform::open_folder(folder, false);
    if (!open.valid()) {
        return;
    }
    bool empty = false;
    prune_open(std::move(open), folder, keep, empty);
}

bool move_folder(const std::string& from, const std::string& to) {
    if (platform::rename_path(from, to) == 0) {
        return true;
    }
    if (!platform::copy_tree(from, to)) {
        clear_folder(from, 1);
        return true;
    }
    clear_folder(to, 1);
    return false;
}
