#include <gtest/gtest.h>

#include "common/json/raw_json.hpp"

namespace vx::json::raw {
namespace {

TEST(RawJson, WholeValueKeepsTheExactText) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  {\"a\" : [1, 2.50, -0e+3]}\n", "{\"a\" : [1, 2.50, -0e+3]}"},
        {"\"caf\xC3\xA9 \\u00e9 \\ud83d\\ude00\"", "\"caf\xC3\xA9 \\u00e9 \\ud83d\\ude00\""},
        {"true", "true"},
        {"null ", "null"},
        {"0", "0"},
        {"\"x\\ud83d\"", "\"x\\ud83d\""},
    };
    for (auto [text, raw] : cases) {
        auto value = whole_value(text);
        ASSERT_TRUE(value) << text << ": " << value.error();
        EXPECT_EQ(*value, raw);
    }
}

TEST(RawJson, RefusesWhatIsNotOneValue) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1} x", "trailing characters at line 1 column 9"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"01", "trailing characters at line 1 column 2"},
        {"1.", "invalid number at line 1 column 2"},
        {"{a:1}", "key must be a string at line 1 column 2"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
        {"\n  nul", "EOF while parsing a value at line 2 column 5"},
        {"tru e", "expected ident at line 1 column 4"},
    };
    for (auto [text, message] : cases) {
        auto value = whole_value(text);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error(), message) << text;
    }
}

TEST(RawJson, NestingIsBounded) {
    std::string deep(kMaxNesting, '[');
    deep += std::string(kMaxNesting, ']');
    EXPECT_TRUE(whole_value(deep));
    std::string deeper(kMaxNesting + 1, '[');
    deeper += std::string(kMaxNesting + 1, ']');
    auto refused = whole_value(deeper);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("recursion limit exceeded")) << refused.error();
}

TEST(RawJson, ObjectMembersResolveKeysAndKeepDuplicates) {
    auto members = object_members(R"( {"a\"b\u00e9\ud83d\ude00" : { "x" : 1 } , "k":1,"k":2} )");
    ASSERT_TRUE(members) << members.error();
    ASSERT_EQ(members->size(), 3u);
    EXPECT_EQ((*members)[0].key, "a\"b\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ((*members)[0].raw, R"({ "x" : 1 })");
    EXPECT_EQ((*members)[2].raw, "2");

    EXPECT_FALSE(object_members("[1]"));
    EXPECT_FALSE(object_members(R"({"\ud800":1})"));
}

// A list of names, as the built-in catalogues hold them: each element read in turn, the fault named
// where the reader stands.
TEST(RawJson, ElementsAreReadInOrderAndAFaultIsPlaced) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"( [ "a\u00e9" , "b" ] )", "ok:a\xC3\xA9|b|"},
        {"[]", "ok:"},
        {R"(["a", 2])", "invalid type: integer `2`, expected a string at line 1 column 7"},
        {R"({"a": 1})", "invalid type: map, expected a sequence at line 1 column 1"},
        {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
        {R"(["a",])", "trailing comma at line 1 column 6"},
        {"[\"a\",\n", "EOF while parsing a value at line 2 column 0"},
        {R"(["a")", "EOF while parsing a list at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (auto [text, expected] : cases) {
        Reader reader(text);
        std::string names = "ok:";
        std::vector<std::size_t> indexes;
        auto read =
            read_elements(reader, "a sequence", [&](std::size_t index, Reader& at) -> std::expected<void, std::string> {
                indexes.push_back(index);
                auto name = read_string(at, "a string");
                if (!name) return std::unexpected(name.error());
                names += *name + "|";
                return {};
            });
        auto done = read ? reader.finish() : read;
        EXPECT_EQ(done ? names : done.error(), expected) << text;
        for (std::size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(indexes[i], i) << text;
    }
}

TEST(RawJson, QuoteEscapesWhatJsonRequires) {
    EXPECT_EQ(quote("a\"\\\n\x01/\xC3\xA9"), "\"a\\\"\\\\\\n\\u0001/\xC3\xA9\"");
    auto back = object_members("{" + quote("x\ty\x1f") + ":0}");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].key, "x\ty\x1f");
}

}  // namespace
}  // namespace vx::json::raw
