/*
 * Pins which input the strict JSON readers accept, and the exact bytes and reading rules of the
 * protocol records. Tables of text and expected verdict cover the many small refusals, while
 * single checks look at the values read. The writer tests compare whole lines, so a changed member
 * order or a missing line feed fails them. In the reader tests ASSERT_TRUE comes before an
 * optional is dereferenced, because EXPECT_TRUE would carry on into an empty one.
 */
#include "common/wire/protocol.hpp"

#include <string>

#include <gtest/gtest.h>

#include "common/wire/strict_json.hpp"

namespace vx::wire {
namespace {

using nlohmann::json;

// Arrays only, the innermost empty: nested(2) is "[[]]", so the argument equals the depth the
// parser counts.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, RefusesWhatPlainParsingAccepts) {
    struct Case {
        std::string text;
        bool ok;
    };
    // 128 and 129 levels straddle the default limit. The strings with a NUL byte pass an explicit
    // length, since a constructor from the bare literal would stop at that byte and test only the
    // text before it.
    const Case cases[] = {
        {R"({"a":1})", true},
        {" \t{\"a\":1}\r\n", true},
        {R"({"a":1,"a":2})", false},
        {R"({"o":{"k":1,"k":1}})", false},
        {R"({"a":1} {"b":2})", false},
        {R"({"a":1}x)", false},
        {"", false},
        {" \n", false},
        {"{\"a\":\"\xff\"}", false},
        {nested(128), true},
        {nested(129), false},
        {std::string("{\"a\":1}\0junk", 11), false},
        {std::string("{\"a\":\"x\0y\"}", 12), false},
    };
    for (const auto& c : cases) EXPECT_EQ(vx::wire::parse_strict(c.text).has_value(), c.ok) << c.text;
}

TEST(BoundedJson, KeepsTheLastOfARepeatedKeyAndStillRefusesDepthAndNul) {
    // The outer "a" goes from 1 to an object and the inner "b" from 2 to 3, so the last value wins
    // at both levels.
    EXPECT_EQ(parse_bounded(R"({"a":1,"a":{"b":2,"b":3}})", 8), json::parse(R"({"a":{"b":3}})"));
    EXPECT_TRUE(parse_bounded(nested(8), 8));
    EXPECT_FALSE(parse_bounded(nested(9), 8));
    EXPECT_FALSE(parse_bounded(std::string("{}\0{}", 5), 8));
    EXPECT_FALSE(parse_bounded("{} {}", 8));
}

TEST(FailureCodes, UnknownTextsReadAsFailedAndBlankMessagesUseTheDefault) {
    EXPECT_EQ(code_from_text("busy"), FailureCode::busy);
    EXPECT_EQ(code_from_text("not_found"), FailureCode::not_found);
    // "failed" is a real code; the other three arrive at the same value as unknown text, "Busy"
    // because letter case counts.
    for (auto text : {"Busy", "unknown", "", "failed"}) EXPECT_EQ(code_from_text(text), FailureCode::failed) << text;

    EXPECT_EQ(failure_text({FailureCode::off, "   "}), default_sentence(FailureCode::off));
    // A no-break space and an ideographic space show that trimming goes beyond ASCII.
    EXPECT_EQ(failure_text({FailureCode::busy, "\u00a0\u3000\n"}), default_sentence(FailureCode::busy));
    EXPECT_EQ(failure_text({FailureCode::busy, " spaced out \u2003"}), "spaced out");
    EXPECT_EQ(
        default_sentence(FailureCode::off),
        "AI Assistants is turned off in Vestrolux. Ask the person to turn it on in Vestrolux \u2192 Settings \u2192 AI Assistants.");
}

TEST(Writers, KeepTheProtocolsMemberOrder) {
    // Absent optionals and a false watch are left out of the line, not written as null or false.
    Hello hello{3, {"Claude", "12-34", std::nullopt, std::nullopt}, false};
    EXPECT_EQ(*write_hello(hello), R"({"v":3,"hello":{"client":"Claude","session":"12-34"}})" "\n");
    hello.watch = true;
    hello.hello.title = "T";
    hello.hello.version = "1";
    EXPECT_EQ(
        *write_hello(hello),
        R"({"v":3,"hello":{"client":"Claude","session":"12-34","clientTitle":"T","clientVersion":"1"},"watch":true})" "\n");

    // Sorting reaches the object inside the array, while the record itself stays id, tool, args.
    Job job{"7", "list_library", json::parse(R"({"z":{"b":1,"a":[{"y":1,"x":2}]},"a":1.5})")};
    EXPECT_EQ(*write_job(job),
              R"({"id":"7","tool":"list_library","args":{"a":1.5,"z":{"a":[{"x":2,"y":1}],"b":1}}})" "\n");

    // Unlike the optional hello members, a missing image is written as null.
    EXPECT_EQ(*write_result("1", json::object(), std::nullopt), R"({"id":"1","image":null,"result":{}})" "\n");
    EXPECT_EQ(write_progress("1", "Waiting for Vestrolux"), R"({"id":"1","progress":"Waiting for Vestrolux"})" "\n");
    EXPECT_EQ(*write_error("", {FailureCode::invalid, "x"}),
              R"({"error":{"code":"invalid","message":"x"},"id":""})" "\n");
    // The empty message goes out as it is; the writer does not fill in the default sentence.
    EXPECT_EQ(*write_hello_reply({3, false, "1.0", Failure{FailureCode::off, ""}}),
              R"({"v":3,"ok":false,"app":"1.0","error":{"code":"off","message":""}})" "\n");
    EXPECT_FALSE(write_job({"1", "t", json("\xff")}).has_value());
}

TEST(ReadHello, FollowsTheReadingRules) {
    struct Case {
        std::string line;
        bool ok;
    };
    // The version must be a non-negative JSON integer, so 3.0 fails although it equals 3. Null
    // counts as absent for optional members. Repeats are refused in the top-level object, even for
    // the unknown "extra", and directly in hello, even with equal values; one level deeper, inside
    // the unknown hello.extra, they pass.
    const Case cases[] = {
        {R"({"v":3,"hello":{"client":"c"}})" "\r\n", true},
        {R"({"v":3,"hello":{"client":"c"},"extra":{"any":[1,2]}})", true},
        {R"({"v":3,"v":3,"hello":{"client":"c"}})", false},
        {R"({"v":"3","hello":{"client":"c"}})", false},
        {R"({"v":3.0,"hello":{"client":"c"}})", false},
        {R"({"v":-1,"hello":{"client":"c"}})", false},
        {R"({"v":3})", false},
        {R"({"v":3,"hello":{"client":"c","session":7}})", false},
        {R"({"v":3,"hello":{"client":"c","session":null},"watch":null})", true},
        {R"({"v":3,"hello":{"client":"c"},"watch":"yes"})", false},
        {"[1]", false},
        {std::string(R"({"v":3,"hello":{"client":"c"}})") + '\0' + "junk", false},
        {R"({"v":3,"hello":{"client":"c"},"extra":{"k":1,"k":[{"j":1,"j":2}]}})", true},
        {R"({"v":3,"hello":{"client":"c","extra":{"k":1,"k":2}}})", true},
        {R"({"v":3,"hello":{"client":"c","client":"d"}})", false},
        {R"({"v":3,"hello":{"client":"c","session":"a","session":"a"}})", false},
        {R"({"v":3,"hello":{"client":"c"},"extra":1,"extra":2})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_hello(c.line).has_value(), c.ok) << c.line;
    // Version 2 is read without complaint: the reader reports the version and leaves judging it to
    // the caller.
    auto hello = read_hello(R"({"hello":{"session":"a-1","client":"c"},"v":2,"watch":true})");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->v, 2u);
    EXPECT_TRUE(hello->watch);
    EXPECT_EQ(hello->hello.session, "a-1");
}

TEST(ReadReply, KeepsPartsAndRejectsBadFailures) {
    auto reply = read_reply(R"({"id":"1","progress":null,"result":{"a":1},"image":"abc"})");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->progress);
    EXPECT_EQ(reply->result, json::parse(R"({"a":1})"));
    EXPECT_EQ(reply->image, "abc");

    auto error = read_reply(R"({"id":"1","error":{"code":"busy"}})");
    ASSERT_TRUE(error && error->error);
    EXPECT_EQ(*error->error, (Failure{FailureCode::busy, ""}));
    // A missing message reads as empty, but an explicit null is refused here, unlike a null error
    // or progress.
    EXPECT_FALSE(read_reply(R"({"id":"1","error":{"code":"busy","message":null}})"));
    EXPECT_TRUE(read_reply(R"({"id":"1","error":null,"result":{}})"));
    EXPECT_FALSE(read_reply(R"({"id":1,"result":{}})"));
    EXPECT_FALSE(read_reply(R"({"id":"1","result":{}} {"id":"1"})"));

    // The result is the tool's to judge: a repeated key inside it is read, not refused.
    auto repeated = read_reply(R"({"id":"1","result":{"a":1,"a":2},"other":{"x":1,"x":1}})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->result, json::parse(R"({"a":2})"));
    // error is one of the record's named members, so its own keys must be unique, unlike those
    // inside result.
    EXPECT_FALSE(read_reply(R"({"id":"1","error":{"code":"busy","code":"off"}})"));
    EXPECT_FALSE(read_reply(R"({"id":"1","result":{},"result":{}})"));
}

TEST(ReadHelloReply, NeedsVersionAndOk) {
    EXPECT_TRUE(read_hello_reply(R"({"v":3,"ok":true})"));
    EXPECT_FALSE(read_hello_reply(R"({"v":3})"));
    EXPECT_FALSE(read_hello_reply(R"({"v":3,"ok":true,"app":1})"));
    EXPECT_TRUE(read_hello_reply(R"({"v":3,"ok":true,"later":{"a":1,"a":1}})"));
    EXPECT_FALSE(read_hello_reply(R"({"v":3,"ok":true,"ok":true})"));
    auto reply = read_hello_reply(R"({"v":3,"ok":true,"error":{"code":"consent","message":"no"}})");
    ASSERT_TRUE(reply && reply->error);
    EXPECT_EQ(reply->error->code, FailureCode::consent);
}

TEST(ReadJob, AcceptsAnyArgsAndChecksTheRest) {
    auto job = read_job(R"({"args":[1],"tool":"t","id":"x"})");
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->args.is_array());
    // args may be an array, as above, but it must be present; the empty-object default in Job does
    // not stand in for it.
    EXPECT_FALSE(read_job(R"({"id":"x","tool":"t"})"));
    EXPECT_FALSE(read_job(R"({"id":"x","tool":5,"args":{}})"));
    EXPECT_FALSE(read_job(std::string(R"({"id":"x","tool":"t","args":{}})") + '\0' + "junk"));

    // The arguments are the tool's to judge: a repeated key inside them is read, not refused.
    auto repeated = read_job(R"({"id":"x","tool":"t","args":{"a":{"b":1,"b":2}}})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->args, json::parse(R"({"a":{"b":2}})"));
    EXPECT_FALSE(read_job(R"({"id":"x","id":"y","tool":"t","args":{}})"));
}

TEST(Sessions, AreLettersDigitsAndHyphensUpTo80Bytes) {
    EXPECT_TRUE(is_valid_session("123-abc-XYZ"));
    EXPECT_TRUE(is_valid_session(std::string(80, 'a')));
    for (std::string bad : {std::string(), std::string(81, 'a'), std::string("a_b"), std::string("a b")})
        EXPECT_FALSE(is_valid_session(bad)) << bad;
}

}  // namespace
}  // namespace vx::wire
