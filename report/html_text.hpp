#pragma once

// Text put into an HTML page.

#include <string>
#include <string_view>

// The text with the five characters that mark up HTML written as references, so that it
// stands as text in an element or an attribute value.
std::string escaped(std::string_view text);
