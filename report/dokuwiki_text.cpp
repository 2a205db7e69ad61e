/*
 * Writes texts so that DokuWiki shows them literally. For a line, control characters are escaped
 * first and the result is wrapped as no-format text if it holds a listed mark. For a code block,
 * the end tag alone is altered.
 */
#include "report/dokuwiki_text.hpp"

#include "common/strings.hpp"

namespace {

// What DokuWiki's parser takes for the start or the whole of mark-up within a line.
constexpr std::string_view k_markup[] = {
    "[[",   "]]",  "{{",  "}}",   "**",  "//",   "__",   "''",    "%%",      "<",    ">",
    "((",   "))",  "~~",  "\\\\", "^",   "|",    "==",   "--",    "...",     "->",   "<-",
    "=>",   "(c)", "(C)", "(r)",  "(R)", "(tm)", "(TM)", "http:", "https:",  "ftp:", "mailto:",
    "www.", "@",   ":-)", ":-(",  ":-/", ":-\\", ":-?",  ":-D",   ":-P",     ":-O",  ":-X",
    ":-|",  ";-)", "8-)", "8-O",  "^_^", ":?:",  ":!:",  "FIXME", "DELETEME"};

bool holds_markup(std::string_view text) {
    for (const std::string_view mark : k_markup) {
        // A mark counts wherever it stands, even within a word; a needless wrapping still shows
        // the same text.
        if (text.find(mark) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string dokuwiki_text(std::string_view text) {
    std::string shown = escape_controls(text);
    if (!holds_markup(shown)) {
        return shown;
    }
    // A "%%" inside would end the short form early, so such a text takes the tag form below.
    if (shown.find("%%") == std::string::npos) {
        return "%%" + shown + "%%";
    }
    // A "</nowiki>" inside is split across two no-format pieces, so that it stays text.
    static constexpr std::string_view k_end = "</nowiki>";
    std::string inside;
    for (std::size_t from = 0;;) {
        const std::size_t at = shown.find(k_end, from);
        if (at == std::string::npos) {
            inside.append(shown, from, std::string::npos);
            break;
        }
        inside.append(shown, from, at - from);
        // The first piece ends in "</now" and the next begins with "iki>", so neither holds the
        // whole end tag.
        inside += "</now</nowiki><nowiki>iki>";
        from = at + k_end.size();
    }
    return "<nowiki>" + inside + "</nowiki>";
}

std::string dokuwiki_code_text(std::string_view text) {
    static constexpr std::string_view k_end = "</code>";
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(k_end, at);
        if (end == std::string_view::npos) {
            return out.append(text.substr(at));
        }
        out.append(text.substr(at, end - at)).append("</code >");
        at = end + k_end.size();
    }
}
