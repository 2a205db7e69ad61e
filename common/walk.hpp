#pragma once

// Walking a folder tree entry by entry, and clearing one. What cannot be read is told to
// the caller, in the words the programs print; nothing here prints.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "common/notes.hpp"
#include "common/platform.hpp"

enum walk_kind {
    walk_begin = 0,        // a folder was opened, before its first entry
    walk_file = 1,         // an entry that is not a folder
    walk_folder = 2,       // a folder entry, before its content
    walk_folder_done = 3,  // the same folder entry, after its content
    walk_end = 4,          // the folder was closed, after its last entry
    walk_unreadable = 5,   // an entry or a folder that could not be read; see `message`
};

// What the walk hands to its callback. Valid only during the call; `name`, `path` and
// `info` are absent (empty, empty, null) for walk_begin and walk_end, and only `message`
// is there for walk_unreadable. `folder_fd` is the walked folder, open, for reaching an
// entry by its name however deep it lies.
struct directory_entry {
    walk_kind kind = walk_begin;
    std::string_view folder;
    std::string_view name;
    std::string_view path;
    const platform::file_status* info = nullptr;
    int folder_fd = -1;
    std::string_view message;
};

using walk_callback = std::function<void(const directory_entry& entry)>;

// How far a walk goes: the folder's own entries, or its subfolders' too.
enum class walk_depth { folder_only, whole_tree };

// Reports every entry of the folder, in byte-wise name order, and with `whole_tree` the
// entries of its subfolders too. Links are reported as files, never entered.
void parse_directory(const std::string& folder, walk_depth depth, const walk_callback& callback);

// What a clearing removes: what is inside the folder, or the folder with it.
enum class clearing { content, folder_too };

// Deletes everything inside the folder, and with `folder_too` the folder itself. What
// cannot be deleted stays; what cannot be read is told, one line each, in the order met.
// Nothing is deleted through a link: a link inside is removed itself, and so is a link (or
// a file) in the folder's own place with `folder_too`; without it, such a folder is left
// alone unless `link` says the folder may be reached through a link. With `stop`, the
// clearing ends early once it gives true (asked before each entry).
[[nodiscard]] notes clear_folder(const std::string& folder, clearing what,
                                 platform::through_link link = platform::through_link::no,
                                 const std::function<bool()>& stop = {});

// Moves the folder to `to`, which must not exist: renamed, or where that cannot be done (on
// another file system) copied and then removed, as mv does. When it could not be moved,
// the folder stays where it was and nothing is left at `to`. What the clearing after a
// copy could not read is added to `said`.
status move_folder(const std::string& from, const std::string& to, notes& said);

// Deletes all but the subfolders named `keep` (kept whole) from the folder; a subfolder
// that is left empty goes too.
[[nodiscard]] notes prune_folder(const std::string& folder, const std::string& keep);
