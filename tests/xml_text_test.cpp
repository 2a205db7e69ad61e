/*
 * Checks to_xml_text against a table of byte strings: valid UTF-8 passes unchanged, while bytes
 * that form no valid sequence are each read as Latin-1.
 */
#include "common/xml_text.hpp"

#include <gtest/gtest.h>

TEST(CaptureText, KeepsWhatXmlCanCarryAndMapsTheRest) {
    // Control characters become their visible symbols, 0x01 giving U+2401, except tab, CR and LF;
    // U+FFFE and U+FFFF become U+FFFD. The "nul" literal is split because \x80 would swallow the
    // following "e".
    struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain text\twith\r\nlines", "plain text\twith\r\nlines"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},
        {std::string("nul\0end", 7),
         "nul\xe2\x90\x80"
         "end"},
        {"\x01\x1b[0m\x1f", "\xe2\x90\x81\xe2\x90\x9b[0m\xe2\x90\x9f"},
        {"\x7f", "\x7f"},
        {"caf\xe9", "caf\xc3\xa9"},                    // Latin-1
        {"\xff\xfe", "\xc3\xbf\xc3\xbe"},              // never a UTF-8 lead
        {"\xc3", "\xc3\x83"},                          // cut sequence
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},              // overlong
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // surrogate
        {"\xef\xbf\xbe|\xef\xbf\xbf", "\xef\xbf\xbd|\xef\xbf\xbd"},
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // above U+10FFFF
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_xml_text(c.bytes), c.expected);
    }
}
