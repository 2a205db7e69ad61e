#include "common/settings_schema.hpp"

#include <algorithm>
#include <string_view>

namespace {

// The edits that make one name of the other: a letter added, removed, changed, or two
// neighbours swapped, each one edit.
std::size_t edits_between(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= m; ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

}  // namespace

std::optional<std::string> nearest_name(const std::string& name,
                                        const std::vector<std::string>& names) {
    // Two slips in a name of eight letters or more, one in a shorter one; a name of which the
    // other is a part ("bisect_build" of "bisect_build_command") too.
    const std::size_t allowed = name.size() >= 8 ? 2 : 1;
    std::optional<std::string> best;
    std::size_t best_edits = allowed + 1;
    for (const std::string& candidate : names) {
        const std::size_t edits = edits_between(name, candidate);
        if (edits < best_edits) {
            best = candidate;
            best_edits = edits;
        }
    }
    if (!best && name.size() >= 4) {
        for (const std::string& candidate : names) {
            if (candidate.find(name) != std::string::npos) {
                return candidate;
            }
        }
    }
    return best;
}

std::string unknown_setting_words(const std::string& name, const std::string& section,
                                  const std::string& path, const std::vector<std::string>& names) {
    const std::optional<std::string> meant = nearest_name(name, names);
    return "unknown setting '" + name + "' in section '" + section + "' of '" + path + "'" +
           (meant ? " (did you mean '" + *meant + "'?)" : std::string());
}

std::string help_sentence(const std::string& words) {
    // Its first line: a request of the page's (".RS") starts a line of its own.
    const std::string manual = words.substr(0, words.find('\n'));
    std::string plain;
    for (std::size_t i = 0; i < manual.size(); ++i) {
        const char c = manual[i];
        if (c != '\\' || i + 1 >= manual.size()) {
            plain += c;
            continue;
        }
        const char next = manual[i + 1];
        if (next == 'f' && i + 2 < manual.size()) {
            i += 2;  // a change of font: \fB, \fI, \fR
        } else if (next == '(' && i + 3 < manual.size()) {
            const std::string_view named(manual.data() + i + 2, 2);
            plain += named == "lq" || named == "rq" ? "\"" : named == "mu" ? "x" : "";
            i += 3;
        } else if (next == '-') {
            plain += '-';
            i += 1;
        } else if (next == '&') {
            i += 1;
        } else {
            plain += next;
            i += 1;
        }
    }
    // The sentence ends at a full stop before a blank, or at the end.
    for (std::size_t at = plain.find(". "); at != std::string::npos; at = plain.find(". ", at + 1)) {
        // "e.g. " and a stop after a single letter end no sentence.
        if (at >= 2 && plain[at - 2] != '.' && plain[at - 2] != ' ') {
            return plain.substr(0, at + 1);
        }
    }
    return plain;
}

std::string wrapped(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out;
    std::size_t column = indent;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find(' ', from);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(from, end - from);
        from = end + 1;
        if (column > indent && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}
