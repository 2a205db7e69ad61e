#pragma once

// Text from result documents and the history (names, labels, values) as it may stand in a
// DokuWiki page: on its one line, and read as the text it is, never as mark-up.

#include <string>
#include <string_view>

// Control characters escaped as in every text report; and a text that DokuWiki could read
// as mark-up (a link "[[x]]", an image "{{x}}", bold "**", a footnote, a tag, a table cell,
// a smiley, typography such as "--", a URL or an e-mail address) written as no-format text,
// %%...%% (or <nowiki>...</nowiki> where the text holds "%%" itself). Plain names, such as
// those of machines, source files and variants, stay as they are.
std::string dokuwiki_text(std::string_view text);

// A captured text as it may stand inside a DokuWiki code block, which only "</code>" ends:
// that end tag written "</code >", so the block holds the whole text. Nothing else changes.
std::string dokuwiki_code_text(std::string_view text);
