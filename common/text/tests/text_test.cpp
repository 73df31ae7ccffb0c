#include "common/text/text.hpp"

#include <gtest/gtest.h>

namespace vx::text {
namespace {

TEST(AsciiCase, OnlyLettersAToZChange) {
    EXPECT_EQ(to_lower_ascii("Content-TYPE: X-Name"), "content-type: x-name");
    // Non-ASCII bytes (here "Ä" in UTF-8 and a Latin-1 byte) pass through untouched.
    EXPECT_EQ(to_lower_ascii("\xC3\x84Z\xC4"), "\xC3\x84z\xC4");
    EXPECT_TRUE(equals_ignoring_ascii_case("ABCdef", "abcDEF"));
    EXPECT_FALSE(equals_ignoring_ascii_case("abc", "abcd"));
    EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));  // 0x5B and 0x7B differ by 0x20 but are not letters
    EXPECT_TRUE(starts_with_ignoring_ascii_case("Application/JSON; charset=utf-8", "application/json"));
    EXPECT_FALSE(starts_with_ignoring_ascii_case("app", "application"));
}

TEST(Hex, DigitsBothWays) {
    struct Case {
        char c;
        int value;
    };
    const Case cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'g', -1},
                          {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}};
    for (const auto& c : cases) EXPECT_EQ(hex_value(c.c), c.value) << c.c;
    EXPECT_EQ(to_hex(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
    EXPECT_EQ(to_hex(""), "");
}

TEST(Base64, PaddingForEveryRemainder) {
    struct Case {
        std::string bytes;
        std::string encoded;
    };
    const Case cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                          {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\x00\xff\xfe", 3), "AP/+"}};
    for (const auto& c : cases) EXPECT_EQ(base64(c.bytes), c.encoded) << c.encoded;
}

TEST(PercentDecode, EscapesAndTheirFaults) {
    struct Case {
        std::string_view text;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {
        {"/a%20b", "/a b"},     {"%2f%2F", "//"},      {"%C3%A9", "\xC3\xA9"},  {"plain", "plain"},
        {"/a%2", std::nullopt}, {"/a%", std::nullopt}, {"/a%zz", std::nullopt}, {"/a%00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
}

TEST(Utf8, SequenceLengthsRefuseEveryMalformedForm) {
    struct Case {
        std::string_view text;
        std::size_t length;
    };
    const Case cases[] = {
        {"a", 1},
        {"\xC3\xA9", 2},
        {"\xE2\x82\xAC", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\xC3", 0},                // cut short
        {"\xC3\x41", 0},            // not a continuation byte
        {"\xC0\xAF", 0},            // overlong "/"
        {"\xED\xA0\x80", 0},        // a surrogate
        {"\xF4\x90\x80\x80", 0},    // above U+10FFFF
        {"\x80", 0},                // a lone continuation byte
        {"\xFF", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_sequence_length(c.text, 0), c.length);
        // A whole text is UTF-8 exactly when each of its sequences is.
        EXPECT_EQ(is_utf8(std::string("ok ").append(c.text)), c.length == c.text.size()) << c.text;
    }
    EXPECT_TRUE(is_utf8(""));
}

TEST(Utf8, DecodingSteppingAndReplacement) {
    EXPECT_EQ(decode_utf8("\xE3\x80\x80x", 0).code, U'\u3000');
    EXPECT_EQ(decode_utf8("\xE3\x80\x80x", 0).length, 3u);
    // A malformed lead is one byte of U+FFFD, even when its bits would spell a space.
    EXPECT_EQ(decode_utf8("\xC2\x20", 0).code, kReplacementCharacter);
    EXPECT_EQ(decode_utf8("\xC2\x20", 0).length, 1u);

    std::string_view text = "a\xC3\xA9\xE2\x82\xAC";
    EXPECT_EQ(previous_utf8_start(text, text.size()), 3u);
    EXPECT_EQ(previous_utf8_start(text, 3), 1u);
    EXPECT_EQ(previous_utf8_start(text, 3, 2), 2u);  // never before the floor
    EXPECT_EQ(previous_utf8_start(text, 0), 0u);

    std::string out;
    for (char32_t code : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, code);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_or_replacement("x\xFFy\xC3\xA9\xC3"), "x\xEF\xBF\xBDy\xC3\xA9\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vx::text
