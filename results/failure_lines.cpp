/*
 * Picks the line that best tells why a run failed and reduces it to a shape that similar failures
 * share. With earlier output to go by, lines are matched whole against the set of old ones;
 * without it, the text is searched backwards from its end. Either way standard error is tried
 * before standard output, and the chosen line is kept unmasked beside its shape. Masking runs in a
 * fixed order: machine name, paths, numbers.
 */
#include "results/failure_lines.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "common/strings.hpp"

namespace {

// The longest line of a captured text that a group names.
constexpr std::size_t k_longest_line = 200;

bool is_word(char c) {
    // A plain char may be negative, and isalnum is defined only for unsigned char values and EOF,
    // hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// A word that is a number: decimal, hexadecimal with a digit in it, or "0x" and hexadecimal.
bool is_number(std::string_view word) {
    std::string_view digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
    }
    bool decimal = false;
    for (const char c : digits) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
        decimal = decimal || std::isdigit(static_cast<unsigned char>(c)) != 0;
    }
    // "4d30" counts for its decimal digits and "0xed" because its prefix was taken off, while
    // "face" has neither and stays a word. A bare "0x" is too short to lose its prefix and fails
    // on the "x".
    return !digits.empty() && (decimal || digits.size() < word.size());
}

}  // namespace

std::string machine_masked(std::string_view line, std::string_view machine) {
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    std::size_t from = 0;
    // The search goes on one character after each match, not after its end, so that a use
    // overlapping a rejected match is still found.
    for (std::size_t at = machine.empty() ? std::string_view::npos : line.find(machine);
         at != std::string_view::npos; at = line.find(machine, at + 1)) {
        const std::size_t end = at + machine.size();
        // `from` is the end of the last masked use, and a match that starts before it overlaps
        // that use. With the machine "a-a", the line "a-a-a" becomes "<machine>-a": the second
        // match starts at 2, before `from` at 3.
        if (at < from || (at > 0 && word(line[at - 1])) || (end < line.size() && word(line[end]))) {
            continue;
        }
        out.append(line.substr(from, at - from)).append(k_machine_mask);
        from = end;
    }
    return out.append(line.substr(from));
}

std::string normalised_line(std::string_view line, std::string_view machine) {
    // The name is masked before the numbers, since a machine called "1942" would otherwise come
    // out as a number.
    const std::string masked = machine_masked(line, machine);
    // Paths first, whole: a blank-separated word with a separator in it.
    std::string paths;
    for (std::size_t at = 0; at < masked.size();) {
        if (masked[at] == ' ' || masked[at] == '\t') {
            paths += masked[at++];
            continue;
        }
        // The chunk runs to the next blank or the end of the line, so whatever is joined to a path
        // goes with it: "error in /tmp/a.c:12 at 4d30" becomes "error in <path> at 4d30" here, and
        // "error in <path> at <n>" after the numbers.
        const std::size_t end = std::min(masked.find_first_of(" \t", at), masked.size());
        const std::string_view chunk = std::string_view(masked).substr(at, end - at);
        if (chunk.find_first_of("/\\") != std::string_view::npos) {
            paths += k_path_mask;
        } else {
            paths += chunk;
        }
        at = end;
    }
    // Then every number.
    std::string out;
    for (std::size_t at = 0; at < paths.size();) {
        if (!is_word(paths[at])) {
            out += paths[at++];
            continue;
        }
        std::size_t end = at;
        while (end < paths.size() && is_word(paths[end])) {
            ++end;
        }
        const std::string_view word = std::string_view(paths).substr(at, end - at);
        // The masks put in above pass through unchanged, because "machine" and "path" hold letters
        // that are not hexadecimal digits. A new mask must keep to this as well.
        if (is_number(word)) {
            out += k_number_mask;
        } else {
            out += word;
        }
        at = end;
    }
    return out;
}

std::string shown_line(std::string_view line) {
    return std::string(line.substr(0, utf8_prefix_length(line, k_longest_line)));
}

std::optional<std::string> first_new_line(const std::optional<std::string>& before,
                                          const std::optional<std::string>& now) {
    if (!now) {
        return std::nullopt;
    }
    // Every line the run had before, wherever it stood: a line that moved is not new.
    std::unordered_set<std::string_view> had;
    // The set holds views into `before`, not copies, so that text must stay unchanged while the
    // set is in use. With no earlier text the set is empty and the first line of `now` counts as
    // new.
    const std::string_view old_text = before ? std::string_view(*before) : std::string_view();
    for (std::size_t at = 0; at < old_text.size();) {
        const std::size_t end = std::min(old_text.find('\n', at), old_text.size());
        had.insert(old_text.substr(at, end - at));
        at = end + 1;
    }
    const std::string_view text = *now;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline still counts, and a newline at the very end adds no empty
        // line after it. An empty line in the middle is a line like others and can be the new one.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (had.count(line) == 0) {
            return std::string(line);
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<failure_line> failure_line_of(const std::optional<std::string>& err_before,
                                            const std::optional<std::string>& out_before,
                                            const std::optional<std::string>& err,
                                            const std::optional<std::string>& out,
                                            std::string_view machine) {
    failure_line found;
    std::optional<std::string> line;
    if ((line = first_new_line(err_before, err))) {
        found.stream = "standard error";
    } else if ((line = first_new_line(out_before, out))) {
        found.stream = "standard output";
    } else {
        return std::nullopt;
    }
    // The shape is taken first, because the move on the next step leaves `line` without a
    // dependable value.
    found.shape = normalised_line(*line, machine);
    found.line = std::move(*line);
    return found;
}

std::optional<failure_line> failure_line_alone(const std::optional<std::string>& err,
                                               const std::optional<std::string>& out,
                                               std::string_view machine) {
    for (const auto& [t, stream] : {std::pair{&err, "standard error"}, {&out, "standard output"}}) {
        if (!*t) {
            continue;
        }
        const std::string_view text = **t;
        std::size_t end = text.size();
        while (end > 0) {
            // For "a\nb\n" the first round finds the newline at 3 and an empty line after it, so
            // `end` becomes 3. The second finds the newline at 1 and takes "b".
            const std::size_t start = text.rfind('\n', end - 1);
            const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
            const std::string_view line = text.substr(from, end - from);
            if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
                failure_line found{stream, std::string(line), normalised_line(line, machine)};
                return found;
            }
            // `end` moves onto the newline before this line, which leaves that newline out of the
            // next one; at the start of the text it becomes 0 and ends the loop.
            end = from == 0 ? 0 : from - 1;
        }
    }
    return std::nullopt;
}
