#include "common/walk.hpp"

#include <optional>
#include <vector>

#include "common/strings.hpp"

namespace {

// Where the walk tells what it could not read.
using tell_fn = std::function<void(const std::string& message)>;

std::string could_not_open(const std::string& path) {
    return "parse_directory() - could not open '" + path + "'";
}

// The status of one entry as the walk sees it; none, once told, when it cannot be taken.
std::optional<platform::file_status> status_of(int folder, const std::string& name,
                                               const std::string& path, const tell_fn& tell) {
    auto info = platform::entry_status_at(folder, name);
    if (!info) {
        tell("parse_directory() - could not stat '" + path + "'");
    }
    return info;
}

// The names in the open folder at `path`; none, once told, when it cannot be read.
std::optional<std::vector<std::string>> names_in(int folder, const std::string& path,
                                                 const tell_fn& tell) {
    auto names = platform::read_directory_at(folder);
    if (!names) {
        tell(could_not_open(path));
        return std::nullopt;
    }
    return std::move(*names);
}

// Steps into the subfolder `name` (at `path`) of the open folder, runs `body` on it, and
// gives the folder back open. Only the subfolder is held open meanwhile, and the folder is
// opened again from it, so a tree of any depth needs two descriptors at a time. When the
// subfolder cannot be opened, that is told, and the folder is given back as it was; none
// when the way back is lost.
template <typename Body>
platform::fd step_into(platform::fd folder, const std::string& name, const std::string& path,
                       const tell_fn& tell, Body body) {
    expected<platform::fd> child = platform::open_folder_at(folder.get(), name);
    if (!child) {
        tell(could_not_open(path));
        return folder;
    }
    folder.reset();
    const platform::fd back = body(std::move(*child));
    return platform::open_folder_at(back.get(), "..").value_or(platform::fd());
}

platform::fd walk_open(platform::fd folder, const std::string& path, walk_depth depth,
                       const walk_callback& callback, const tell_fn& tell) {
    const auto names = names_in(folder.get(), path, tell);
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
        const auto info = status_of(folder.get(), name, entry_path, tell);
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
            if (depth == walk_depth::whole_tree) {
                folder =
                    step_into(std::move(folder), name, entry_path, tell, [&](platform::fd child) {
                        return walk_open(std::move(child), entry_path, depth, callback, tell);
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
                        const std::function<bool()>& stop, const tell_fn& tell) {
    const auto names = names_in(folder.get(), path, tell);
    if (!names) {
        return folder;
    }
    for (const std::string& name : *names) {
        if (stop && stop()) {
            return folder;
        }
        const std::string entry_path = join_path(path, name);
        const auto info = status_of(folder.get(), name, entry_path, tell);
        if (!info) {
            continue;
        }
        if (!info->is_folder) {
            // What cannot be removed stays; the clearing goes on with the rest.
            (void)platform::remove_file_at(folder.get(), name);
            continue;
        }
        folder = step_into(std::move(folder), name, entry_path, tell, [&](platform::fd child) {
            return clear_open(std::move(child), entry_path, stop, tell);
        });
        if (!folder.valid()) {
            return folder;
        }
        // A subfolder that is not empty by now holds what could not be removed; it stays.
        (void)platform::remove_folder_at(folder.get(), name);
    }
    return folder;
}

// Prunes the open folder; true when it is left empty.
platform::fd prune_open(platform::fd folder, const std::string& path, const std::string& keep,
                        bool& empty, const tell_fn& tell) {
    empty = false;
    const auto names = names_in(folder.get(), path, tell);
    if (!names) {
        return folder;
    }
    bool kept = false;
    for (const std::string& name : *names) {
        const std::string entry_path = join_path(path, name);
        const auto info = status_of(folder.get(), name, entry_path, tell);
        if (!info) {
            kept = true;
            continue;
        }
        if (!info->is_folder) {
            kept = !platform::remove_file_at(folder.get(), name) || kept;
            continue;
        }
        if (name == keep) {
            kept = true;
            continue;
        }
        bool child_empty = false;
        folder = step_into(std::move(folder), name, entry_path, tell, [&](platform::fd child) {
            return prune_open(std::move(child), entry_path, keep, child_empty, tell);
        });
        if (!folder.valid()) {
            return folder;
        }
        kept = !(child_empty && platform::remove_folder_at(folder.get(), name)) || kept;
    }
    empty = !kept;
    return folder;
}

// A teller that keeps what it is told, in order.
tell_fn keep_in(notes& said) {
    return [&said](const std::string& message) { said.push_back(message); };
}

}  // namespace

void parse_directory(const std::string& folder, walk_depth depth, const walk_callback& callback) {
    const tell_fn tell = [&callback](const std::string& message) {
        directory_entry unreadable;
        unreadable.kind = walk_unreadable;
        unreadable.message = message;
        callback(unreadable);
    };
    if (!platform::path_exists(folder)) {
        return;
    }
    expected<platform::fd> open = platform::open_folder(folder, platform::through_link::yes);
    if (!open) {
        tell(could_not_open(folder));
        return;
    }
    walk_open(std::move(*open), folder, depth, callback, tell);
}

notes clear_folder(const std::string& folder, clearing what, platform::through_link through,
                   const std::function<bool()>& stop) {
    const bool remove_self = what == clearing::folder_too;
    const bool follow_link = through == platform::through_link::yes;
    notes said;
    const auto status = platform::entry_status(folder);
    const bool link = platform::is_link(folder);
    if (!status && !link) {
        return said;
    }
    if ((link && !follow_link) || (!link && !status->is_folder)) {
        // Whatever took the folder's place is removed itself; nothing through it.
        if (remove_self) {
            (void)platform::remove_file(folder);
        }
        return said;
    }
    expected<platform::fd> open = platform::open_folder(folder, through);
    if (!open) {
        said.push_back(could_not_open(folder));
    } else {
        clear_open(std::move(*open), folder, stop, keep_in(said));
    }
    if (remove_self && !(stop && stop())) {
        // A folder that is not empty by now holds what could not be removed; it stays.
        (void)platform::remove_directory(folder);
    }
    return said;
}

notes prune_folder(const std::string& folder, const std::string& keep) {
    notes said;
    expected<platform::fd> open = platform::open_folder(folder, platform::through_link::no);
    if (!open) {
        return said;
    }
    bool empty = false;
    prune_open(std::move(*open), folder, keep, empty, keep_in(said));
    return said;
}

status move_folder(const std::string& from, const std::string& to, notes& said) {
    if (platform::rename_path(from, to)) {
        return {};
    }
    if (status copied = platform::copy_tree(from, to); !copied) {
        add_notes(said, clear_folder(to, clearing::folder_too));
        return copied;
    }
    add_notes(said, clear_folder(from, clearing::folder_too));
    return {};
}
