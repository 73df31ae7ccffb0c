// Reading Facebook's answers into Page accounts, and choosing which saved logins to list again.
#include <gtest/gtest.h>

#include "desktop/src/publish/facebook_pages.hpp"

namespace vx::publish {
namespace {

using nlohmann::json;

// Expected for error codes 10 and 200.
const std::string kPermissionsText =
    "Facebook needs Page permissions. Allow Page listing, Page content reading and Page posting, then connect again.";
// Expected for error code 190.
const std::string kTokenText =
    "Facebook's token expired or was refused. Check your App ID and App secret, then connect again.";
// The fallback for other error codes, for codes that are not integers, and for a failing status
// with no error object.
const std::string kRefusedText =
    "Facebook refused the connection. Check your own Meta app's login settings and permissions.";
const std::string kUnreadable = "Facebook returned an unreadable response.";

// The body is parsed before the status is judged: a 400 with "not json" is unreadable, while a 403
// with "{}" is refused.
TEST(GraphAnswer, ChoosesTheTextByTheErrorCode) {
    struct Case {
        int status;
        std::string body;
        std::string failure;  // empty: the value
    };
    // Any JSON value can be a good answer, even a bare 7. An "error" key makes a 200 fail even
    // when it is null. The code must be a whole number: 10.5 and the text "190" get the general
    // refusal and are neither rounded nor converted. Text after the first value, as in "{} {}",
    // makes the body unreadable.
    const Case cases[] = {
        {200, "[]", ""},
        {200, R"({"data":[]})", ""},
        {204, "7", ""},
        {200, R"({"error":{"code":190}})", kTokenText},
        {400, R"({"error":{"code":10}})", kPermissionsText},
        {403, R"({"error":{"code":200,"message":"x"}})", kPermissionsText},
        {400, R"({"error":{"code":10.5}})", kRefusedText},
        {500, R"({"error":{"code":1}})", kRefusedText},
        {400, R"({"error":{"code":-10}})", kRefusedText},
        {400, R"({"error":{"code":"190"}})", kRefusedText},
        {403, "{}", kRefusedText},
        {200, R"({"error":null})", kRefusedText},
        {400, "not json", kUnreadable},
        {200, "", kUnreadable},
        {200, "{} {}", kUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto value = judge_graph_answer(c.status, c.body, false);
        if (c.failure.empty()) {
            ASSERT_TRUE(value) << value.error().message;
            EXPECT_EQ(*value, json::parse(c.body));
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().kind, FailureKind::invalid);
            EXPECT_EQ(value.error().message, c.failure);
        }
    }
    // The last argument says that the body went over the size limit. It is judged first, since an
    // empty body would otherwise count as unreadable.
    EXPECT_EQ(judge_graph_answer(413, "", true).error().message, "Facebook returned too much connection data.");
}

TEST(GraphAnswer, PermissionsAndPagesAndPaging) {
    // Entries with a non-text permission, or that are not objects, are skipped without spoiling
    // the rest. The result keeps the answer's order and is not limited to the permissions
    // discovery requires.
    const auto permissions = json::parse(R"({"data":[
        {"permission":"pages_show_list","status":"granted"},
        {"permission":"pages_manage_posts","status":"declined"},
        {"permission":5,"status":"granted"},
        "junk",
        {"permission":"business_management","status":"granted"}]})");
    EXPECT_EQ(granted_permissions(permissions), (std::vector<std::string>{"pages_show_list", "business_management"}));
    EXPECT_TRUE(granted_permissions(json::parse(R"({"data":{}})")).empty());

    const std::string long_name(250, 'n');
    // Four of the nine entries survive: 111, 116, 117 and 118. The others lack the CREATE_CONTENT
    // task, have a letter in the id, have a 33-digit id, have an empty token, or give the id as a
    // number.
    const auto answer = json::parse(R"({"data":[
        {"id":"111","name":"First","tasks":["ANALYZE","CREATE_CONTENT"],"access_token":"PT1"},
        {"id":"112","name":"No create","tasks":["ANALYZE"],"access_token":"PT2"},
        {"id":"11a","name":"Letter","tasks":["CREATE_CONTENT"],"access_token":"PT3"},
        {"id":"123456789012345678901234567890123","tasks":["CREATE_CONTENT"],"access_token":"PT4"},
        {"id":"114","tasks":["CREATE_CONTENT"],"access_token":""},
        {"id":115,"tasks":["CREATE_CONTENT"],"access_token":"PT5"},
        {"id":"116","tasks":["CREATE_CONTENT"],"access_token":"PT6"},
        {"id":"117","name":")" + long_name +
                                    R"(","tasks":["CREATE_CONTENT"],"access_token":"PT7"},
        {"id":"118","name":"","tasks":["CREATE_CONTENT"],"access_token":"PT8"}],
        "paging":{"cursors":{"after":"QVFI"}}})");
    const std::vector<std::string> scopes = {"pages_show_list"};
    const auto pages = pages_in(answer, scopes, "UT", "123456");
    ASSERT_EQ(pages.size(), 4U);
    EXPECT_EQ(pages[0].id, "facebook:111");
    EXPECT_EQ(pages[0].name, "First");
    // Page 116 has no name and gets the default, while an empty name, as for 118 below, is kept as
    // it is.
    EXPECT_EQ(pages[1].name, "Facebook Page");
    // Names are cut at 200 characters; this one had 250.
    EXPECT_EQ(pages[2].name, std::string(200, 'n'));
    EXPECT_EQ(pages[3].name, "");
    // The id carries the "facebook:" prefix and externalId does not. The grant is JSON text inside
    // a JSON string, hence the escaped quotes.
    EXPECT_EQ(
        write_publish_accounts({pages[0]}),
        R"([{"id":"facebook:111","target":"facebook","externalId":"111","name":"First","avatarUrl":null,)" R"("scopes":["pages_show_list"],"refreshToken":"{\"userToken\":\"UT\",\"pageToken\":\"PT1\",\"appId\":\"123456\"}"}])");
    EXPECT_EQ(write_publish_accounts({}), "[]");
    // A cursor without a next page ends the listing.
    EXPECT_EQ(next_cursor(answer), std::nullopt);
    EXPECT_EQ(next_cursor(json::parse(R"({"paging":{"next":"https://x","cursors":{"after":"QVFI"}}})")), "QVFI");
    EXPECT_EQ(next_cursor(json::parse(R"({"paging":{"next":"https://x","cursors":{}}})")), std::nullopt);
}

// Writes a saved login through the real writer. The defaults form a usable one, so each entry
// below spells out just what makes it different.
std::string grant(const std::string& user, const std::string& app = "123456", const std::string& page = "P") {
    return facebook_grant_json({.user_token = user, .page_token = page, .app_id = app});
}

// Entries are visited in key order, since nlohmann's default object is sorted, and that fixes both
// the order of the result and which logins fall past the limit.
TEST(KnownPages, TakesUpToFiveDistinctLoginsOfThisApp) {
    json secrets = {{"credentials", {{"facebook", {{"appId", "123456"}}}, {"google", {{"clientId", "c"}}}}},
                    {"refresh", json::object()}};
    // A reference into secrets, so the entries added below become part of the document passed on.
    auto& refresh = secrets["refresh"];
    // The key has no colon, so it does not count as a saved Page.
    refresh["facebook"] = grant("no-colon");
    refresh["google:1"] = grant("other-platform");
    refresh["facebook:1"] = 5;
    refresh["facebook:2"] = "not a grant";
    refresh["facebook:3"] = grant("other-app", "654321");
    // An empty user token is skipped, but an empty Page token, as in the next entry, still gives
    // its user token.
    refresh["facebook:4"] = grant("");
    refresh["facebook:5"] = grant("U1", "123456", "");
    // U1 again: one person's login is saved with each of their Pages but should be listed once.
    refresh["facebook:6"] = grant("U1");
    refresh["facebook:7"] = grant("U2");
    // The three-text array form is read as well.
    refresh["facebook:8"] = R"(["U3","P","123456"])";
    // With U1, U2 and U3 these make six distinct logins, so the last, facebook:93, is left out.
    for (const char* name : {"facebook:91", "facebook:92", "facebook:93"})
        refresh[name] = grant(std::string("V") + name);
    EXPECT_EQ(saved_user_tokens(secrets, "123456"),
              (std::vector<std::string>{"U1", "U2", "U3", "Vfacebook:91", "Vfacebook:92"}));
    // The App ID asked for must equal the one in the saved credentials; 654322 does not.
    EXPECT_TRUE(saved_user_tokens(secrets, "654322").empty());
    // An App ID stored as a number is no match, even with the same digits.
    secrets["credentials"]["facebook"]["appId"] = 123456;
    EXPECT_TRUE(saved_user_tokens(secrets, "123456").empty());
    // Missing sections give an empty list and no exception.
    EXPECT_TRUE(saved_user_tokens(json::object(), "123456").empty());
}

TEST(KnownPages, MergingKeepsTheFirstPlaceAndTheLaterContent) {
    // The token tells which listing an account came from: "1" for the earlier, "2" for the later.
    const auto account = [](std::string id, std::string token) {
        return PublishAccount{.id = id,
                              .target = "facebook",
                              .external_id = id,
                              .name = id,
                              .avatar_url = std::nullopt,
                              .scopes = {},
                              .refresh_token = std::move(token)};
    };
    std::vector<PublishAccount> merged = {account("a", "1"), account("b", "1")};
    // The new a replaces the old one in place, b stays, and c goes to the end although it came
    // first in the later list.
    merge_accounts(merged, {account("c", "2"), account("a", "2")});
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(merged[0].id, "a");
    EXPECT_EQ(merged[0].refresh_token, "2");
    EXPECT_EQ(merged[1].id, "b");
    EXPECT_EQ(merged[2].id, "c");
}

}  // namespace
}  // namespace vx::publish

namespace vx::publish {
namespace {

// An object may have its names in any order, with extra ones beside them, but a repeated
// "pageToken" is refused instead of letting one copy win. An array needs exactly three texts.
// Trailing spaces are fine; a second value is not.
TEST(FacebookGrantText, ReadsAnObjectOrThreeTextsAndNothingElse) {
    struct Case {
        std::string_view text;
        bool read;
    };
    const Case cases[] = {
        {R"({"userToken":"U","pageToken":"P","appId":"A"})", true},
        {R"({"appId":"A","extra":1,"pageToken":"P","userToken":"U"})", true},
        {R"(["U","P","A"])", true},
        {R"({"userToken":"U","pageToken":"P","appId":"A"}  )", true},
        {R"({"userToken":"U","pageToken":"P"})", false},
        {R"({"userToken":"U","pageToken":"P","pageToken":"Q","appId":"A"})", false},
        {R"({"userToken":"U","pageToken":"P","appId":123456})", false},
        {R"({"userToken":"U","pageToken":"P","appId":"A"} {})", false},
        {R"(["U","P"])", false},
        {R"(["U","P","A",1])", false},
        {R"(["U","P",1])", false},
        {R"("U")", false},
    };
    for (const auto& c : cases) {
        const auto grant = read_facebook_grant(c.text);
        EXPECT_EQ(grant.has_value(), c.read) << c.text;
        // Accepted cases all hold U, P and A, so these checks also pin the array order: user
        // token, Page token, App ID.
        if (grant) {
            EXPECT_EQ(grant->user_token, "U");
            EXPECT_EQ(grant->page_token, "P");
            EXPECT_EQ(grant->app_id, "A");
        }
    }
    // Nested objects may repeat names of their own.
    EXPECT_TRUE(read_facebook_grant(R"({"userToken":"U","pageToken":"P","appId":"A","x":{"appId":1,"appId":2}})"));
}

}  // namespace
}  // namespace vx::publish
