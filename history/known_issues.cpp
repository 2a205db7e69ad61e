/*
 * Reads a list of known issues from XML and finds which of them covers a given line, run and
 * source file. An issue holds a shell-style pattern for one or more of the three, and those it has
 * must all match. `read_known_issues` builds the list, refusing the whole file on one bad issue,
 * and `known_by` goes through it in order. Pattern and text are decoded to characters before they
 * are compared, so a multi-byte letter counts as one.
 */
#include "history/known_issues.hpp"

#include <cstdint>

#include "common/platform.hpp"
#include "common/xml.hpp"

namespace history {

namespace {

// The text as characters: each a code point of its UTF-8, a byte that is no such character
// a character of its own.
std::vector<std::uint32_t> characters_of(std::string_view text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte tell the length; a stray continuation byte fits none of
        // the longer forms and gets length 1.
        const std::size_t length = byte < 0x80           ? 1
                                   : (byte >> 5) == 0x6  ? 2
                                   : (byte >> 4) == 0xe  ? 3
                                   : (byte >> 3) == 0x1e ? 4
                                                         : 1;
        // The mask drops the length bits. For the bytes c3 a9, c3 leaves 3, and 3 shifted by six
        // with 29 added gives e9, one character.
        std::uint32_t code = length == 1 ? byte : byte & (0x7f >> length);
        bool whole = i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xc0) == 0x80;
            code = (code << 6) | (next & 0x3f);
        }
        // A sequence cut short or broken gives up just its first byte; decoding resumes at the
        // next one, so good characters after it are not swallowed.
        if (!whole) {
            out.push_back(byte);
            ++i;
            continue;
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

// Where the bracket expression at `p` ends (just after its "]"), and whether `c` is one of
// its characters; none when it has no end, and the "[" is then a character of its own.
std::optional<std::size_t> bracket(const std::vector<std::uint32_t>& pattern, std::size_t p,
                                   std::uint32_t c, bool& matched) {
    std::size_t i = p + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    i += negated ? 1 : 0;
    bool found = false;
    // A "]" in first place, also after "!" or "^", is an ordinary character: "[]a]" takes "]" or
    // "a".
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        const std::uint32_t low = pattern[i];
        // A "-" makes a range only with a character other than "]" after it: "[a-c]" takes "b",
        // while "[a-]" takes "a" or "-".
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            found = found || (low <= c && c <= pattern[i + 2]);
            i += 3;
        } else {
            found = found || low == c;
            ++i;
        }
    }
    if (i >= pattern.size()) {
        return std::nullopt;
    }
    matched = found != negated;
    return i + 1;
}

// The shell's patterns over characters: "*" any text, "?" one character, "[...]" one of
// them ("[!...]" one of none of them), "\" the next character as it is.
bool glob(const std::vector<std::uint32_t>& pattern, const std::vector<std::uint32_t>& text) {
    std::size_t p = 0, t = 0;
    // The pattern place just after the latest star, and how far into the text that star reaches.
    // Earlier stars need no record, as the latest can take up whatever they might have.
    std::optional<std::size_t> star_p, star_t;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star_p = ++p;
            star_t = t;
            continue;
        }
        if (p < pattern.size()) {
            std::uint32_t wanted = pattern[p];
            std::size_t next = p + 1;
            bool matched;
            if (wanted == '?') {
                matched = true;
            } else if (wanted == '[') {
                bool in = false;
                if (const std::optional<std::size_t> end = bracket(pattern, p, text[t], in)) {
                    matched = in;
                    next = *end;
                } else {
                    matched = text[t] == '[';
                }
            } else {
                // A backslash that ends the pattern has nothing to escape and stands for itself.
                if (wanted == '\\' && p + 1 < pattern.size()) {
                    wanted = pattern[p + 1];
                    next = p + 2;
                }
                matched = wanted == text[t];
            }
            if (matched) {
                p = next;
                ++t;
                continue;
            }
        }
        if (!star_p) {
            return false;
        }
        // The star takes one more character and the rest is tried again. For "*ab" over "aab", the
        // second "a" is not "b", so the star takes the first "a" and "ab" then fits.
        p = *star_p;
        t = ++*star_t;
    }
    // With the text used up, stars left over match nothing; anything else left means no match.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// An unset pattern matches anything, but an empty one matches only empty text.
bool matches(const std::optional<std::string>& pattern, std::string_view text) {
    return !pattern || glob(characters_of(*pattern), characters_of(text));
}

}  // namespace

expected<known_issues> read_known_issues(const std::string& path) {
    // Only a plain file is read: a pipe or a device would hold the report for ever.
    const std::optional<platform::file_status> found = platform::stat_path(path);
    if (found && !found->is_regular) {
        return fail("could not read the known issues '" + path + "': it is no plain file");
    }
    const expected<xml_doc> doc = read_xml_file(path);
    if (!doc) {
        return fail("could not read the known issues '" + path + "': " + doc.error());
    }
    const xmlNode* root = xmlDocGetRootElement(doc->get());
    if (!is_element(root, "known_issues")) {
        return fail("'" + path + "' holds no known issues: its root is not 'known_issues'");
    }
    known_issues issues;
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (!is_element(node, "issue")) {
            continue;
        }
        known_issue issue{get_attribute(node, "line"), get_attribute(node, "run"),
                          get_attribute(node, "sourcefile"),
                          get_attribute(node, "note").value_or("")};
        // With no pattern at all an issue would match everything, so it is refused. The number in
        // the message counts the issues from 1.
        if (!issue.line && !issue.run && !issue.sourcefile) {
            return fail("'" + path + "': issue " + std::to_string(issues.size() + 1) +
                        " names no line, run or sourcefile");
        }
        issues.push_back(std::move(issue));
    }
    return issues;
}

// The first match in the file's order wins, so that order matters where several issues fit.
std::optional<std::size_t> known_by(const known_issues& issues, std::string_view line,
                                    std::string_view run, std::string_view sourcefile) {
    for (std::size_t i = 0; i < issues.size(); ++i) {
        const known_issue& k = issues[i];
        if (matches(k.line, line) && matches(k.run, run) && matches(k.sourcefile, sourcefile)) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace history
