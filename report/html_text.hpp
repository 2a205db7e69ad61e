#pragma once

// Text put into an HTML page.

#include <string>
#include <string_view>

// The text with the five characters that mark up HTML written as references, so that it
// stands as text in an element or an attribute value.
std::string escaped(std::string_view text);

// A relative path of files as a link's address: every byte but letters, digits, "-", ".",
// "_", "~" and the separator "/" written as "%XX", so that a name with "#", "?" or "%" in
// it, or bytes of any encoding, leads to its file.
std::string link_path(std::string_view path);
// A value of an address's query, every byte but letters, digits, "-", ".", "_" and "~"
// written as "%XX".
std::string query_value(std::string_view text);
