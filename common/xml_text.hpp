#pragma once

// Bytes from outside (captured emulator output, file names) as text an XML 1.0 document
// can carry.
//
// Valid UTF-8 passes unchanged. A byte that is not part of a valid UTF-8 sequence is
// taken as the Latin-1 character of the same number (0xE9 becomes U+00E9), so output in
// an 8-bit code page stays readable. Control characters that XML 1.0 cannot hold (all
// below U+0020 except tab, line feed and carriage return, zero bytes included) become the
// matching symbol of the Control Pictures block (U+2400 + code: NUL becomes U+2400), and
// U+FFFE and U+FFFF become U+FFFD. Nothing is cut: the whole text is kept.

#include <string>
#include <string_view>

std::string to_xml_text(std::string_view bytes);
