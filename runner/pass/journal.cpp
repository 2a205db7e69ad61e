#include "journal.hpp"

#include <limits>
#include <map>

#include "files.hpp"
#include "platform.hpp"
#include "strings.hpp"

namespace {

// The shard's last line; it is no machine line and no identity line.
constexpr const char* k_complete_line = "complete";

bool is_machine_line(const std::string& line) {
    return !line.empty() && line[0] >= '0' && line[0] <= '9';
}

// What an identity line is about: "setting <name>", or its first word.
std::string identity_key(const std::string& line) {
    const std::size_t first = line.find(' ');
    if (line.rfind("setting ", 0) == 0) {
        return line.substr(0, line.find(' ', first + 1));
    }
    return line.substr(0, first);
}

std::string shown_key(const std::string& key) {
    if (key.rfind("setting ", 0) == 0) {
        return key.substr(8);
    }
    return "the " + key;
}

}  // namespace

std::optional<std::size_t> journal_index(const std::string& digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    constexpr std::size_t k_most = std::numeric_limits<std::size_t>::max();
    std::size_t index = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::size_t>(c - '0');
        if (index > (k_most - digit) / 10) {
            return std::nullopt;
        }
        index = index * 10 + digit;
    }
    return index;
}

status pass_journal::load(notes& said) {
    if (!platform::path_exists(path_) && !platform::is_link(path_)) {
        return {};
    }
    const auto found = platform::stat_path(path_);
    if (platform::is_link(path_) || !found || !found->is_regular) {
        return fail("'" + path_ + "' is not a plain file");
    }
    expected<std::string> text = read_file(path_);
    if (!text) {
        said.push_back(text.error());
        return fail("could not read '" + path_ + "'");
    }
    // A last line without its line feed was cut short while it was written: it never
    // counts, and goes, so that the next line starts on a line of its own.
    const std::size_t complete = text->rfind('\n') == std::string::npos ? 0 : text->rfind('\n') + 1;
    if (complete < text->size()) {
        if (status cut = platform::truncate_file(path_, static_cast<std::int64_t>(complete));
            !cut) {
            return cut;
        }
        text->resize(complete);
    }
    bool heading = true;
    bool machines = false;
    std::size_t from = 0;
    while (from < text->size()) {
        const std::size_t end = text->find('\n', from);
        const std::string line = text->substr(from, end - from);
        from = end + 1;
        if (heading) {
            heading = false;
            if (line == k_journal_heading) {
                has_identity_ = true;
                continue;
            }
        }
        if (!is_machine_line(line)) {
            if (has_identity_ && !machines && line != k_complete_line) {
                identity_.push_back(line);
            }
            continue;
        }
        machines = true;
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            continue;
        }
        if (const auto index = journal_index(line.substr(0, blank))) {
            finished_.emplace(*index, line.substr(blank + 1));
        }
    }
    return {};
}

status pass_journal::start(const std::vector<std::string>& identity) {
    has_identity_ = true;
    identity_ = identity;
    finished_.clear();
    std::string text = k_journal_heading;
    for (const std::string& line : identity) {
        text += "\n" + line;
    }
    // Written anew in place, since a shard's journal is also the lock its runner holds. A
    // heading cut short names no pass, which a resume never takes.
    if (platform::path_exists(path_) && !platform::truncate_file(path_, 0)) {
        return fail("could not empty '" + path_ + "'");
    }
    return platform::append_line_durably(path_, text);
}

bool pass_journal::finished(std::size_t index, const std::string& name) const {
    return finished_.count({index, name}) != 0;
}

status pass_journal::record(std::size_t index, const std::string& name) {
    if (status written = platform::append_line_durably(path_, std::to_string(index) + " " + name);
        !written) {
        return written;
    }
    finished_.emplace(index, name);
    return {};
}

std::vector<std::string> identity_differences(const std::vector<std::string>& recorded,
                                              const std::vector<std::string>& current) {
    std::vector<std::string> order;
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> lines;
    for (const std::string& line : recorded) {
        const std::string key = identity_key(line);
        if (lines.count(key) == 0) {
            order.push_back(key);
        }
        lines[key].first = line;
    }
    for (const std::string& line : current) {
        const std::string key = identity_key(line);
        if (lines.count(key) == 0) {
            order.push_back(key);
        }
        lines[key].second = line;
    }
    std::vector<std::string> differ;
    for (const std::string& key : order) {
        if (lines[key].first != lines[key].second) {
            differ.push_back(shown_key(key));
        }
    }
    return differ;
}

std::string journal_escape(const std::string& text) {
    return escape_line_field(text, escape_tabs::no);
}

std::string journal_path(const pass_context& ctx, int shard_number) {
    return pass_file_path(ctx, shard_number, k_journal_name, k_shard_journal_prefix);
}

bool is_shard_journal(std::string_view name) {
    return name.substr(0, k_shard_journal_prefix.size()) == k_shard_journal_prefix;
}
