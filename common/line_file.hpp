#pragma once

// The runner's own files of lines, such as the pass journal and the figures file: a
// versioned heading on the first line, then one record a line, each appended whole in one
// write, which a kill of the process cannot cut. A last line without its line feed was cut
// short by a crash: it never counts, and goes before anything is appended after it, so that
// the next line starts on a line of its own. Such a file is never reached through a link,
// nor is anything read but a plain file, and it is read as a stream: a file of any size that
// is not one costs no more than its first line.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

class line_file {
  public:
    line_file(std::string path, std::string heading)
        : path_(std::move(path)), heading_(std::move(heading)) {}

    const std::string& path() const { return path_; }
    const std::string& heading() const { return heading_; }

    // How the file stands: not there, a file of this kind (its first line the heading), or
    // a plain file of another kind (or one cut short before its heading was whole).
    enum class found { missing, ours, other };
    // A failure when something else is in its place: a link, a folder, a device.
    expected<found> look() const;

    // Cuts a last line that was cut short from the file.
    status repair() const;

    // Hands every whole line after the heading to `take`, in order; nothing for a file of
    // another kind. A failure when it cannot be read.
    status read(const std::function<void(std::string_view line)>& take) const;

    // Empties the file of an earlier pass in place (a shard's journal is also the lock its
    // runner holds; a link in its place is refused, not followed) and writes the heading and
    // the lines, on the disk before it returns: a heading cut short names nothing, which a
    // reader never takes for the file's.
    status start(const std::vector<std::string>& lines = {}) const;

    // How far an appended line has come when the call returns: on the disk with every line
    // before it, or paced: written (a kill of the process cannot lose it), and synced along
    // with the lines before it when the last sync is a second old. Paced lines cost a
    // machine's end no sync of its own; what a later append does not take to the disk,
    // sync() does.
    enum class durability { paced, synced };
    // Appends the lines (each without its line feed) in one write.
    status append(const std::vector<std::string>& lines, durability how);
    // Puts what was appended and not synced on the disk; nothing when nothing waits.
    status sync();

  private:
    std::string path_;
    std::string heading_;
    bool unsynced_ = false;
    std::chrono::steady_clock::time_point synced_ = std::chrono::steady_clock::now();
};

// The text as one field of a line: a backslash written "\\", a line break "\n" or "\r",
// and with `tabs` yes, which set fields apart, a tab "\t"; and back, none for a field that
// no escaping made.
enum class escape_tabs { no, yes };
std::string escape_line_field(std::string_view text, escape_tabs tabs);
std::optional<std::string> unescape_line_field(std::string_view field);

// The fields of a line set apart by tabs.
std::vector<std::string_view> tab_fields(std::string_view line);
