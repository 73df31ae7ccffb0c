/*
 * Checks how answers of Facebook's Graph API are read: which step error a failed answer becomes,
 * what is kept of its error record, what goes into the log and how a scheduled time is parsed.
 * Request URLs and the bearer header are covered too. Error bodies are given as raw text, since
 * several cases turn on the JSON type of a value or on text that is not JSON at all. The tests
 * share no state and send nothing, so their order does not matter.
 */
#include "desktop/src/publish/facebook_graph.hpp"

#include <gtest/gtest.h>

#include "desktop/src/publish/time_texts.hpp"

namespace vx::publish {
namespace {

using step_error::Failed;
using step_error::Network;
using step_error::SessionLost;

// Wraps bare members, so "code":190 becomes {"error":{"code":190}}.
std::string error_body(const std::string& members) { return R"({"error":{)" + members + "}}"; }

// The code is asked first, then is_transient, and the status decides only when neither does. That
// is why code 10 with status 500 is a permission failure and not a network error to be retried.
TEST(GraphAnswers, AFailedAnswerIsSortedByItsCodeThenTransienceThenStatus) {
    struct Case {
        std::string name;
        std::uint16_t status;
        std::string body;
        StepError outcome;
    };
    // Types are strict: 190.0 and "190" are not taken as codes, nor "true" as transient. An
    // is_transient of false decides nothing, so 503 is still a network error. By status alone, 401
    // means reconnect, 404 a lost session, 408, 429 and 500 to 599 the network, and the remaining
    // ones here "refused".
    const std::vector<Case> cases = {
        {"503 not JSON", 503, "oops", Network{}},
        {"400 not JSON", 400, "oops", Failed{"refused", std::nullopt}},
        {"400 code 190", 400, error_body(R"("code":190)"), Failed{"reconnect", std::nullopt}},
        {"400 code 200", 400, error_body(R"("code":200)"), Failed{"permission", std::nullopt}},
        {"400 code 10", 400, error_body(R"("code":10)"), Failed{"permission", std::nullopt}},
        {"400 code 613", 400, error_body(R"("code":613)"), Network{}},
        {"400 code 4", 400, error_body(R"("code":4)"), Network{}},
        {"400 code 17", 400, error_body(R"("code":17)"), Network{}},
        {"400 code 32", 400, error_body(R"("code":32)"), Network{}},
        {"500 code 10: the code wins", 500, error_body(R"("code":10)"), Failed{"permission", std::nullopt}},
        {"code as 190.0", 400, error_body(R"("code":190.0)"), Failed{"refused", std::nullopt}},
        {"code as a string", 400, error_body(R"("code":"190")"), Failed{"refused", std::nullopt}},
        {"an undeciding code", 400, error_body(R"("code":100)"), Failed{"refused", std::nullopt}},
        {"is_transient true", 400, error_body(R"("code":100,"is_transient":true)"), Network{}},
        {"is_transient as a string", 400, error_body(R"("is_transient":"true")"), Failed{"refused", std::nullopt}},
        {"is_transient false", 503, error_body(R"("is_transient":false)"), Network{}},
        {"404 undeciding", 404, error_body(R"("code":100,"is_transient":false)"), SessionLost{}},
        {"401 undeciding", 401, error_body(R"("code":100)"), Failed{"reconnect", std::nullopt}},
        {"error as a string", 404, R"({"error":"code 190"})", SessionLost{}},
        {"error as a string, 400", 400, R"({"error":"code 190"})", Failed{"refused", std::nullopt}},
        {"408", 408, "", Network{}},
        {"429", 429, "", Network{}},
        {"599", 599, "", Network{}},
        {"600", 600, "", Failed{"refused", std::nullopt}},
        {"a JSON array", 500, "[1]", Network{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graph_error_outcome(c.status, c.body), c.outcome);
    }
}

TEST(GraphAnswers, TheErrorRecordReadsSubcodeAndDataInEitherForm) {
    const auto as_object = read_graph_error(error_body(R"("error_subcode":1363037,"error_data":{"start_offset":"5"})"));
    ASSERT_TRUE(as_object);
    EXPECT_EQ(as_object->subcode, 1363037);
    EXPECT_EQ(as_object->data, nlohmann::json({{"start_offset", "5"}}));
    // error_data may also come as a string that holds JSON; it is parsed, so callers see an object
    // in both forms.
    const auto as_text = read_graph_error(error_body(R"("error_data":"{\"end_offset\":9}")"));
    ASSERT_TRUE(as_text && as_text->data);
    EXPECT_EQ(*as_text->data, nlohmann::json({{"end_offset", 9}}));
    // A subcode given as a string and data that does not parse are left empty without losing the
    // record. There is no record at all when the answer or its error member is not an object.
    const auto broken = read_graph_error(error_body(R"("error_subcode":"1363037","error_data":"{not json")"));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->subcode);
    EXPECT_FALSE(broken->data);
    EXPECT_FALSE(read_graph_error("[]"));
    EXPECT_FALSE(read_graph_error(R"({"error":3})"));
}

// Strings of up to 24 bytes stay and longer ones give way to their length, which keeps tokens out
// of the log. Strings under message, error_user_msg and error_user_title are kept whole at any
// depth.
TEST(GraphAnswers, TheLogTextShortensLongStringsButKeepsFacebooksExplanations) {
    const std::string long_message(200, 'm');
    const std::string token(180, 't');
    struct Case {
        std::string name;
        std::string body;
        std::string logged;
    };
    // The length is in bytes although the text says chars: twelve two-byte letters and one digit
    // make 25. A body that is not JSON is logged by its size alone, and an array under message is
    // still shortened, as the exception covers strings only.
    const std::vector<Case> cases = {
        {"three bytes not JSON", "abc", "<3 bytes, not JSON>"},
        {"empty", "", "<0 bytes, not JSON>"},
        {"24 bytes stay", R"({"id":"123456789012345678901234"})", R"({"id":"123456789012345678901234"})"},
        {"25 bytes go", R"({"id":"1234567890123456789012345"})", R"({"id":"<25 chars>"})"},
        {"a two-byte character counts twice", R"({"id":"éééééééééééé1"})", R"({"id":"<25 chars>"})"},
        {"a token", R"({"access_token":")" + token + R"("})", R"({"access_token":"<180 chars>"})"},
        {"message within error", R"({"error":{"message":")" + long_message + R"(","code":190}})",
         R"({"error":{"code":190,"message":")" + long_message + R"("}})"},
        {"message at the top", R"({"message":")" + long_message + R"("})", R"({"message":")" + long_message + R"("})"},
        {"user texts nested",
         R"({"a":[{"b":{"error_user_msg":")" + long_message + R"(","error_user_title":")" + long_message + R"("}}]})",
         R"({"a":[{"b":{"error_user_msg":")" + long_message + R"(","error_user_title":")" + long_message + R"("}}]})"},
        {"a non-string message is redacted as usual", R"({"message":[")" + token + R"("]})",
         R"({"message":["<180 chars>"]})"},
        {"keys sorted, numbers and null kept", R"({"z":1,"a":null,"m":true,"f":1.5})",
         R"({"a":null,"f":1.5,"m":true,"z":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer_log_text(c.body), c.logged);
    }
}

TEST(GraphAnswers, UrlsAndTheBearerHeader) {
    // A node is the base, the version and the id; an edge adds its name after the id. The base is
    // passed in because videos go to a different host.
    EXPECT_EQ(graph_node_url("https://graph.facebook.com", "123"), "https://graph.facebook.com/v25.0/123");
    EXPECT_EQ(graph_edge_url("https://graph-video.facebook.com", "42", "videos"),
              "https://graph-video.facebook.com/v25.0/42/videos");
    platform::http::OutgoingRequest request;
    with_bearer(request, "PAGE");
    ASSERT_EQ(request.headers.size(), 1U);
    EXPECT_EQ(request.headers[0].first, "authorization");
    EXPECT_EQ(request.headers[0].second, "Bearer PAGE");
}

// The time may be an integer, an RFC 3339 text or a decimal string with an optional sign; anything
// else gives no time instead of a wrong one.
TEST(GraphAnswers, TheScheduledTimeIsReadInEachFormFacebookUses) {
    constexpr std::int64_t kNewYear2026 = 1'767'225'600;
    struct Case {
        std::string name;
        nlohmann::json answer;
        std::optional<std::string> written;
    };
    // The first three cases name the same instant: 01:00 at +01:00 is midnight UTC. After one sign
    // only digits may follow, so "+-5" is refused, and 9223372036854775808 is one more than a
    // signed 64-bit integer can hold.
    const std::vector<Case> cases = {
        {"integer", {{"scheduled_publish_time", kNewYear2026}}, "2026-01-01T00:00:00Z"},
        {"RFC 3339 with offset", {{"scheduled_publish_time", "2026-01-01T01:00:00+01:00"}}, "2026-01-01T00:00:00Z"},
        {"decimal with plus", {{"scheduled_publish_time", "+1767225600"}}, "2026-01-01T00:00:00Z"},
        {"minus one", {{"scheduled_publish_time", "-1"}}, "1969-12-31T23:59:59Z"},
        {"empty", {{"scheduled_publish_time", ""}}, std::nullopt},
        {"lone plus", {{"scheduled_publish_time", "+"}}, std::nullopt},
        {"lone minus", {{"scheduled_publish_time", "-"}}, std::nullopt},
        {"plus then minus", {{"scheduled_publish_time", "+-5"}}, std::nullopt},
        {"a clock time", {{"scheduled_publish_time", "12:00"}}, std::nullopt},
        {"overflow", {{"scheduled_publish_time", "9223372036854775808"}}, std::nullopt},
        {"a fraction", {{"scheduled_publish_time", 1.5}}, std::nullopt},
        {"missing", nlohmann::json::object(), std::nullopt},
        {"not an object", nlohmann::json::array(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seconds = read_scheduled_publish_time(c.answer);
        // Compared as text so that a mismatch shows a readable date, while a missing time stays
        // distinct from any date.
        EXPECT_EQ(seconds ? std::optional(utc_text(*seconds)) : std::nullopt, c.written);
    }
    // Far ends of the calendar arithmetic: a year 0 padded to four digits, and the leap day of
    // 2000, a century year that has one because it divides by 400.
    EXPECT_EQ(utc_text(-62'167'219'200), "0000-01-01T00:00:00Z");
    EXPECT_EQ(utc_text(951'782'400), "2000-02-29T00:00:00Z");
}

}  // namespace
}  // namespace vx::publish
