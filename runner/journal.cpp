/*
 * Keeps the finished machines both in a file and in a set, so that a pass cut short can be taken
 * up again. load fills the set from the file and has to run before finished is asked about an
 * earlier try; record adds to both.
 */
#include "journal.hpp"

#include "files.hpp"
#include "platform.hpp"

void pass_journal::load() {
    std::optional<std::string> text;
    if (!platform::path_exists(path_) || read_file(path_, text) != 0 || !text) {
        return;
    }
    // A last line without its line feed was cut short while it was written: it never
    // counts, and goes, so that the next line starts on a line of its own.
    const std::size_t complete = text->rfind('\n') == std::string::npos ? 0 : text->rfind('\n') + 1;
    if (complete < text->size()) {
        platform::truncate_file(path_, static_cast<std::int64_t>(complete));
        text->resize(complete);
    }
    std::size_t from = 0;
    while (from < text->size()) {
        const std::size_t end = text->find('\n', from);
        const std::string line = text->substr(from, end - from);
        from = end + 1;
        // The name is what follows the first blank: "12 abc" gives index 12 and name "abc". A line
        // with no blank, or with a blank in front, is passed over.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0) {
            continue;
        }
        std::size_t index = 0;
        bool digits = true;
        for (std::size_t i = 0; i < blank; ++i) {
            digits = digits && line[i] >= '0' && line[i] <= '9';
            index = index * 10 + static_cast<std::size_t>(line[i] - '0');
        }
        if (digits) {
            finished_.emplace(index, line.substr(blank + 1));
        }
    }
}

bool pass_journal::finished(std::size_t index, const std::string& name) const {
    // Index and name must both match, so a machine that has moved in the driver list counts as
    // unfinished.
    return finished_.count({index, name}) != 0;
}

std::optional<std::string> pass_journal::record(std::size_t index, const std::string& name) {
    // The file comes first: when the append fails, the set stays unchanged and the machine still
    // counts as unfinished.
    if (auto failure = platform::append_line_durably(path_, std::to_string(index) + " " + name)) {
        return failure;
    }
    finished_.emplace(index, name);
    return std::nullopt;
}
