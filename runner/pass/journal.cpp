#include "runner/pass/journal.hpp"

#include <limits>
#include <map>

#include "common/platform.hpp"
#include "common/strings.hpp"

namespace {

bool is_machine_line(std::string_view line) {
    return !line.empty() && line[0] >= '0' && line[0] <= '9';
}

// A line of the pass's record, which names no pass.
bool is_record_line(std::string_view line) {
    const std::string_view word = line.substr(0, line.find(' '));
    return word == k_journal_step_word || word == k_journal_start_word;
}

// What an identity line is about: "setting <name>", or its first word.
std::string identity_key(const std::string& line) {
    // "setting use_bios 1" gives "setting use_bios", cut at the second blank; "listing 0a1b2c3d
    // 42" gives "listing". Where the blank is missing, npos makes substr take the whole line.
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
        // Tested before multiplying, since unsigned overflow would wrap silently to another
        // machine's index. Were the most 255, index 25 would take digit 5 (250 / 10 = 25) but
        // refuse digit 6 (249 / 10 = 24).
        if (index > (k_most - digit) / 10) {
            return std::nullopt;
        }
        index = index * 10 + digit;
    }
    return index;
}

status pass_journal::load() {
    const expected<line_file::found> found = file_.look();
    if (!found) {
        return found.failed();
    }
    const auto there = platform::stat_path(path());
    names_no_pass_ = *found == line_file::found::other && there && there->size > 0;
    if (*found != line_file::found::ours) {
        return {};
    }
    // A line cut short goes, so that the next line starts on a line of its own: appending
    // after half a line could forge an index.
    if (status repaired = file_.repair(); !repaired) {
        return repaired;
    }
    has_identity_ = true;
    bool machines = false;
    return file_.read([&](std::string_view line) {
        if (line.substr(0, k_rerun_word.size() + 1) == std::string(k_rerun_word) + " ") {
            if (const auto document = unescape_line_field(line.substr(k_rerun_word.size() + 1))) {
                reruns_.insert(*document);
            }
            return;
        }
        if (!is_machine_line(line)) {
            if (!machines && line != k_complete_line && !is_record_line(line)) {
                identity_.emplace_back(line);
            }
            return;
        }
        machines = true;
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) {
            return;
        }
        if (const auto index = journal_index(std::string(line.substr(0, blank)))) {
            finished_.emplace(*index, std::string(line.substr(blank + 1)));
        }
    });
}

status pass_journal::start(const std::vector<std::string>& identity,
                           const std::vector<std::string>& record) {
    has_identity_ = true;
    names_no_pass_ = false;
    identity_ = identity;
    finished_.clear();
    reruns_.clear();
    std::vector<std::string> lines = identity;
    lines.insert(lines.end(), record.begin(), record.end());
    // Written anew in place, since a shard's journal is also the lock its runner holds.
    return file_.start(lines);
}

bool pass_journal::finished(std::size_t index, const std::string& name) const {
    // Index and name must both match.
    return finished_.count({index, name}) != 0;
}

pass_journal::~pass_journal() {
    // A failure here comes after the pass's end was said; the lines are written anyway.
    static_cast<void>(sync());
}

status pass_journal::record(std::size_t index, const std::string& name) {
    // The file comes first: if the append fails, the machine stays unfinished in memory too.
    if (status written =
            file_.append({std::to_string(index) + " " + name}, line_file::durability::paced);
        !written) {
        return written;
    }
    finished_.emplace(index, name);
    return {};
}

status pass_journal::sync() {
    return file_.sync();
}

status pass_journal::record_rerun(const std::string& document) {
    if (status written = file_.append({std::string(k_rerun_word) + " " + journal_escape(document)},
                                      line_file::durability::paced);
        !written) {
        return written;
    }
    reruns_.insert(document);
    return {};
}

status pass_journal::complete() {
    return file_.append({k_complete_line}, line_file::durability::synced);
}

std::vector<std::string> identity_differences(const std::vector<std::string>& recorded,
                                              const std::vector<std::string>& current) {
    // The map sorts by key, so the order of first appearance is kept apart.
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
        // A key found on one side only has an empty optional on the other, which equals no line,
        // so added and dropped settings are reported too.
        if (lines[key].first != lines[key].second) {
            differ.push_back(shown_key(key));
        }
    }
    return differ;
}

std::string journal_escape(const std::string& text) {
    return escape_line_field(text, escape_tabs::no);
}

std::string journal_path(const pass_plan& pass, int shard_number) {
    return pass_file_path(pass, shard_number, k_journal_name, k_shard_journal_prefix);
}

bool is_shard_journal(std::string_view name) {
    return name.substr(0, k_shard_journal_prefix.size()) == k_shard_journal_prefix;
}
