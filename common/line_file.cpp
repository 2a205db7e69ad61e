/*
 * Keeps a file of records under a fixed heading line, and turns text into fields that fit on one
 * such line. Reading goes by offset in blocks and hands on a line only once its line feed is seen,
 * while repair finds the same boundary from the end backwards. Appending does not check the tail
 * itself, so repair has to come first after a crash. Appends and sync share a flag and a time that
 * decide when waiting lines go to the disk.
 */
#include "common/line_file.hpp"

#include <algorithm>

#include "common/platform.hpp"

namespace {

// What is read at a time, and the longest line a file of lines holds: a longer one is
// passed over, never held.
constexpr std::size_t k_block = 1 << 16;
constexpr std::size_t k_longest_line = 1 << 20;
// How long paced lines may wait for the disk while more are appended.
constexpr std::chrono::seconds k_sync_interval{1};

}  // namespace

expected<line_file::found> line_file::look() const {
    const bool link = platform::is_link(path_);
    const auto there = platform::stat_path(path_);
    if (!there && !link) {
        return found::missing;
    }
    // The link test comes first because `there` may be empty for a link and must not be
    // dereferenced then.
    if (link || !there->is_regular) {
        return fail("'" + path_ + "' is not a plain file");
    }
    expected<platform::fd> file = platform::open_for_reading(path_);
    if (!file) {
        return file.failed();
    }
    // The heading and its line feed, and no more: a file of another kind costs nothing.
    std::string first(heading_.size() + 1, '\0');
    std::size_t at = 0;
    // One read may give fewer bytes than asked, so this goes on until the buffer is full or the
    // file ends.
    while (at < first.size()) {
        const expected<std::size_t> got =
            platform::read_some_at(file->get(), at, first.data() + at, first.size() - at);
        if (!got) {
            return got.failed();
        }
        if (*got == 0) {
            break;
        }
        at += *got;
    }
    first.resize(at);
    // The line feed is part of the comparison: a file that ends within or right after the
    // heading's text counts as other, and so does an empty one.
    return first == heading_ + "\n" ? found::ours : found::other;
}

// Searches block by block from the end, so the cost depends on the length of the torn line, not of
// the file. With 10 bytes and the last line feed at offset 6, `end` becomes 7 and 3 bytes are cut;
// with no line feed at all, `end` reaches 0 and the file is emptied. The heading is not checked
// here.
status line_file::repair() const {
    const auto there = platform::stat_path(path_);
    if (!there) {
        return {};
    }
    expected<platform::fd> file = platform::open_for_reading(path_);
    if (!file) {
        return file.failed();
    }
    // Back from the end to the last line feed.
    std::int64_t end = there->size;
    std::string block;
    while (end > 0) {
        const std::int64_t from = std::max<std::int64_t>(0, end - std::int64_t{k_block});
        block.resize(static_cast<std::size_t>(end - from));
        if (status got = platform::read_at(file->get(), static_cast<std::uint64_t>(from),
                                           block.data(), block.size());
            !got) {
            return got;
        }
        const std::size_t feed = block.rfind('\n');
        if (feed != std::string::npos) {
            end = from + static_cast<std::int64_t>(feed) + 1;
            break;
        }
        end = from;
    }
    if (end == there->size) {
        return {};
    }
    return platform::truncate_file(path_, end);
}

status line_file::read(const std::function<void(std::string_view line)>& take) const {
    expected<platform::fd> file = platform::open_for_reading(path_);
    if (!file) {
        return file.failed();
    }
    std::string pending;
    bool skipping = false;  // through a line longer than any of this kind
    std::string block(k_block, '\0');
    bool heading = true;
    for (std::uint64_t at = 0;;) {
        const expected<std::size_t> got =
            platform::read_some_at(file->get(), at, block.data(), block.size());
        if (!got) {
            return got.failed();
        }
        if (*got == 0) {
            // What is left has no line feed: a line cut short, which never counts.
            return {};
        }
        at += *got;
        std::string_view read(block.data(), *got);
        for (std::size_t feed; (feed = read.find('\n')) != std::string_view::npos;) {
            const std::string_view rest = read.substr(0, feed);
            read.remove_prefix(feed + 1);
            // The view points into `block` or `pending`, both reused afterwards, so `take` must
            // copy what it wants to keep.
            const std::string_view line =
                pending.empty() ? rest : std::string_view(pending.append(rest));
            if (std::exchange(heading, false)) {
                if (line != heading_) {
                    return {};  // no file of this kind
                }
            } else if (!std::exchange(skipping, false)) {
                take(line);
            }
            pending.clear();
        }
        // A first line longer than the heading is no heading: the file is not read further.
        if (heading && pending.size() + read.size() > heading_.size()) {
            return {};
        }
        // Bounds what is carried from block to block to 1048576 bytes; past that, the start of the
        // line is discarded and the rest is skipped up to its line feed.
        if (!skipping && pending.size() + read.size() > k_longest_line) {
            skipping = true;
            pending.clear();
        }
        if (!skipping) {
            pending.append(read);
        }
    }
}

// look() runs before the truncation, so a link or a folder is refused before anything is changed.
// A plain file is emptied whatever its heading. Heading and lines go out as one text, with no line
// feed added after the last.
status line_file::start(const std::vector<std::string>& lines) const {
    const expected<found> there = look();
    if (!there) {
        return there.failed();
    }
    if (*there != found::missing) {
        if (status emptied = platform::truncate_file(path_, 0); !emptied) {
            return emptied;
        }
    }
    std::string text = heading_;
    for (const std::string& line : lines) {
        text += "\n" + line;
    }
    return platform::append_line_durably(path_, text);
}

status line_file::append(const std::vector<std::string>& lines, durability how) {
    if (lines.empty()) {
        return {};
    }
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    // A durable append takes earlier paced lines to the disk too, so nothing is left waiting and
    // the interval starts anew.
    if (how == durability::synced) {
        unsynced_ = false;
        synced_ = std::chrono::steady_clock::now();
        return platform::append_line_durably(path_, text);
    }
    if (status written = platform::append_line(path_, text); !written) {
        return written;
    }
    unsynced_ = true;
    // The age is tested only when something is appended; no timer runs. Lines written 0.4 seconds
    // after the last sync stay waiting until a later append finds a full second gone, or until
    // sync() is called, so a caller must end with sync().
    if (std::chrono::steady_clock::now() - synced_ < k_sync_interval) {
        return {};
    }
    return sync();
}

status line_file::sync() {
    if (!unsynced_) {
        return {};
    }
    unsynced_ = false;
    synced_ = std::chrono::steady_clock::now();
    return platform::sync_file(path_);
}

std::string escape_line_field(std::string_view text, escape_tabs tabs) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Escaping the backslash itself keeps the way back unambiguous: a backslash followed by
        // the letter n becomes three characters, while a real line feed becomes two.
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t' && tabs == escape_tabs::yes) {
            escaped += "\\t";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::optional<std::string> unescape_line_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // A backslash with nothing after it is half an escape, so the whole field is refused.
        if (++i == field.size()) {
            return std::nullopt;
        }
        switch (field[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Gives one field more than there are tabs, empty ones included: an empty line gives one empty
// field, and "a", two tabs and "b" give "a", "" and "b". The fields are views into `line` and
// still escaped, so the line's text must outlive them.
std::vector<std::string_view> tab_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
        if (tab == std::string_view::npos) {
            return fields;
        }
        from = tab + 1;
    }
}
