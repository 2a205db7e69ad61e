/*
 * Pins down the text helpers with small inputs and exact results: building up a string that may be
 * absent, taking paths apart, turning text into numbers and grouping digits. The tests share no
 * state and can run in any order.
 */
#include "common/strings.hpp"

#include <gtest/gtest.h>

TEST(GrowableString, AppendsPieceByPiece) {
    growable_string s;
    append_string(s, "dummy_root");
    append_string(s, ".");
    append_string(s, "1234");
    EXPECT_EQ(s, "dummy_root.1234");
}

// Absent and empty are two states: appending nothing still turns the first into the second.
TEST(GrowableString, EmptyAppendMakesAPresentEmptyString) {
    growable_string s;
    ASSERT_FALSE(s.has_value());
    append_string(s, "");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, "");
}

TEST(GrowableString, QuotedCopiesTheTextUnescaped) {
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"/emu/emu", "\"/emu/emu\""},
        {"", "\"\""},
        {"a\"b c", "\"a\"b c\""},
    };
    for (const auto& c : cases) {
        growable_string s;
        append_quoted(s, c.text);
        EXPECT_EQ(s, c.expected) << c.text;
    }
    // Text that is there already stays outside the quotes; only the new piece is wrapped.
    growable_string s("x");
    append_quoted(s, "y");
    EXPECT_EQ(s, "x\"y\"");
}

// No separator gives no value, while a separator at the end gives an empty name, so callers can
// tell the two apart.
TEST(Paths, FilenameIsTheTextAfterTheLastSeparator) {
    EXPECT_EQ(get_filename("/out/snap/0000.png"), "0000.png");
    EXPECT_EQ(get_filename("0000.png"), std::nullopt);
    EXPECT_EQ(get_filename("/out/snap/"), "");
    EXPECT_EQ(get_filename("out//a"), "a");
}

// The first character decides, so a path with a drive letter counts as relative.
TEST(Paths, AbsoluteMeansALeadingSeparator) {
    EXPECT_EQ(is_absolute_path("/x"), 1);
    EXPECT_EQ(is_absolute_path("/"), 1);
    EXPECT_EQ(is_absolute_path("//share/x"), 1);
    EXPECT_EQ(is_absolute_path("x/y"), 0);
    EXPECT_EQ(is_absolute_path("./x"), 0);
    EXPECT_EQ(is_absolute_path("C:\\x"), 0);
    EXPECT_EQ(is_absolute_path(""), 0);
}

// Leading white space and one sign are taken, then digits up to the first other character: "0x10"
// stops at the x and gives 0, "512k" gives 512. In "- 3" the blank follows the sign, so no digit
// is found. A number too large for an int gives the largest int, a case the C function leaves
// undefined.
TEST(Numbers, ConvertLikeAtoi) {
    struct {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},
        {" 12abc", 12},
        {"abc", 0},
        {"0x10", 0},
        {"-7", -7},
        {"+3", 3},
        {"", 0},
        {"\t\n 5", 5},
        {"512k", 512},
        {"- 3", 0},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_int(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Every number the pages and the history write of four digits or more is in groups of three.
TEST(Strings, NumbersAreInGroupsOfThreeDigits) {
    // Groups are counted leftwards from the decimal point and the fraction is left alone:
    // 83412.345 becomes 83,412.345.
    for (const auto& [number, words] :
         std::vector<std::pair<std::string, std::string>>{{"0", "0"},
                                                          {"999", "999"},
                                                          {"1000", "1,000"},
                                                          {"40000", "40,000"},
                                                          {"1234567", "1,234,567"},
                                                          {"0.088", "0.088"},
                                                          {"1234.5", "1,234.5"},
                                                          {"83412.345", "83,412.345"}}) {
        EXPECT_EQ(grouped(std::string_view(number)), words) << number;
    }
    EXPECT_EQ(grouped(std::size_t{40000}), "40,000");
}
