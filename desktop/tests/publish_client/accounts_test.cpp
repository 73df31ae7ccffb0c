/*
 * Checks the parts of publishing that work on plain values without a server: finding an account's
 * client credentials and Facebook grant in the stored secrets, setting the reconnect flag in the
 * accounts list, building YouTube addresses, and sorting token errors and file extensions. The two
 * secrets lookups share one parsed document, kSecrets, and their tables refer to its entries by
 * account id, so a change to an entry changes what the rows naming it prove. The table loops put
 * the row's name or input into the trace, so a failure tells which row broke.
 */
#include <gtest/gtest.h>

#include "common/url/url.hpp"
#include "desktop/src/publish/accounts.hpp"
#include "desktop/src/publish/youtube_api.hpp"

namespace vx::publish {
namespace {

using nlohmann::json;

// Credentials are keyed by platform, refresh entries by the whole account id. For youtube:UC1 the
// part before the colon picks yt-id and yt-secret, and the full id picks refresh-1. A Facebook
// refresh entry is itself JSON text held in a string, so it is parsed a second time;
// facebook:object holds the same members as a real object and is refused for that reason.
const json kSecrets = json::parse(R"({
  "credentials": {
    "youtube": {"clientId": "yt-id", "clientSecret": "yt-secret"},
    "facebook": {"clientId": "fb-id", "clientSecret": "fb-secret", "appId": "1234"},
    "solo": {"clientId": "solo-id", "clientSecret": "solo-secret"},
    "numbered": {"clientId": 5, "clientSecret": "x"}
  },
  "refresh": {
    "youtube:UC1": "refresh-1",
    "youtube:UC2": "",
    "solo": "solo-refresh",
    "numbered:a": "r",
    "facebook:99": "{\"userToken\":\"u\",\"pageToken\":\"p\",\"appId\":\"1234\"}",
    "Facebook:99": "{\"userToken\":\"u\",\"pageToken\":\"p\",\"appId\":\"1234\"}",
    "facebook:emptyuser": "{\"userToken\":\"\",\"pageToken\":\"p\",\"appId\":\"1234\"}",
    "facebook:emptypage": "{\"userToken\":\"u\",\"pageToken\":\"\",\"appId\":\"1234\"}",
    "facebook:otherapp": "{\"userToken\":\"u\",\"pageToken\":\"p\",\"appId\":\"1235\"}",
    "facebook:object": {"userToken": "u", "pageToken": "p", "appId": "1234"},
    "facebook:broken": "{\"userToken\":\"u\"",
    "facebook:numberapp": "{\"userToken\":\"u\",\"pageToken\":\"p\",\"appId\":1234}"
  }
})");

TEST(ClientCredentials, ReadsThePlatformEntryAndTheAccountsRefreshToken) {
    struct Case {
        const char* account;
        // Client id, client secret and refresh token, in that order; nullopt means the lookup must
        // find nothing.
        std::optional<std::array<std::string, 3>> expected;
    };
    const Case cases[] = {
        {"youtube:UC1", std::array<std::string, 3>{"yt-id", "yt-secret", "refresh-1"}},
        {"youtube:UC2", std::array<std::string, 3>{"yt-id", "yt-secret", ""}},  // empty is not refused here
        {"solo", std::array<std::string, 3>{"solo-id", "solo-secret", "solo-refresh"}},  // no colon: whole id
        {"numbered:a", std::nullopt},   // clientId is a number
        {"youtube:UC3", std::nullopt},  // no refresh entry
        {"vimeo:1", std::nullopt},      // no credentials entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        auto found = credentials_in(kSecrets, c.account);
        // Ends the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found) continue;
        EXPECT_EQ(found->client_id, (*c.expected)[0]);
        EXPECT_EQ(found->client_secret, (*c.expected)[1]);
        EXPECT_EQ(found->refresh_token, (*c.expected)[2]);
    }
    // Secrets that are not an object at the top give no credentials instead of throwing.
    EXPECT_FALSE(credentials_in(json::array(), "youtube:UC1"));
}

TEST(FacebookGrantIn, AnswersOnlyAWholeGrantOfTheConfiguredAppForAFacebookAccount) {
    struct Case {
        const char* account;
        bool found;
    };
    // facebook:99 is found because its appId "1234" equals the one under credentials. Facebook:99
    // holds the same text but the prefix is matched with case, otherapp carries "1235", and
    // numberapp carries 1234 as a number, which does not count as the text "1234".
    const Case cases[] = {
        {"facebook:99", true},         {"Facebook:99", false},        {"facebook:emptyuser", false},
        {"facebook:emptypage", false}, {"facebook:otherapp", false},  {"facebook:object", false},
        {"facebook:broken", false},    {"facebook:numberapp", false}, {"facebook:missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        auto grant = facebook_grant_in(kSecrets, c.account);
        EXPECT_EQ(grant.has_value(), c.found);
        if (grant) {
            EXPECT_EQ(grant->user_token, "u");
            EXPECT_EQ(grant->page_token, "p");
            EXPECT_EQ(grant->app_id, "1234");
        }
    }
}

// A grant holds tokens, so the error for an unreadable one must not repeat its text. Each refused
// input contains the word SECRET, which makes a leak into the message visible. Unknown members
// such as extra are ignored.
TEST(ReadFacebookGrant, NeedsAllThreeStringsAndNeverQuotesTheText) {
    EXPECT_TRUE(read_facebook_grant(R"({"userToken":"u","pageToken":"p","appId":"a","extra":1})"));
    for (const char* text : {R"({"userToken":"SECRET-u","pageToken":"p"})", R"(["SECRET-u"])", "SECRET-u",
                             R"({"userToken":"SECRET-u","pageToken":"p","appId":null})"}) {
        SCOPED_TRACE(text);
        auto grant = read_facebook_grant(text);
        // error() may be called only when there is no value, so a grant that was read after all
        // must stop the test here.
        ASSERT_FALSE(grant);
        EXPECT_EQ(grant.error().find("SECRET"), std::string::npos);
    }
}

// An ordered JSON type is used because the rows compare the dumped text: members have to stay in
// their places, an absent flag is appended at the end and an existing one is replaced where it
// stands. List entries that are not objects, such as the 1, are stepped over.
TEST(MarkedForReconnect, SetsTheFlagOnTheFirstMatchAndLeavesEverythingElse) {
    using Ordered = nlohmann::ordered_json;
    struct Case {
        const char* name;
        const char* accounts;
        const char* account;
        // nullopt means there is nothing to write, which is how a caller can tell that the list
        // needs no change.
        std::optional<const char*> written;
    };
    const Case cases[] = {
        {"absent flag", R"([{"zeta":1,"id":"a","label":"A"},{"id":"b"}])", "a",
         R"([{"zeta":1,"id":"a","label":"A","needsReconnect":true},{"id":"b"}])"},
        {"false flag", R"([{"id":"a","needsReconnect":false}])", "a", R"([{"id":"a","needsReconnect":true}])"},
        {"non-Boolean flag", R"([{"id":"a","needsReconnect":"yes"}])", "a", R"([{"id":"a","needsReconnect":true}])"},
        {"only the first of two", R"([1,{"id":"a"},{"id":"a"}])", "a",
         R"([1,{"id":"a","needsReconnect":true},{"id":"a"}])"},
        {"already set", R"([{"id":"a","needsReconnect":true}])", "a", std::nullopt},
        {"not listed", R"([{"id":"b"}])", "a", std::nullopt},
        {"an object, not a list", R"({"id":"a"})", "a", std::nullopt},
        {"an id of another type", R"([{"id":1}])", "1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto marked = marked_for_reconnect(Ordered::parse(c.accounts), c.account);
        ASSERT_EQ(marked.has_value(), c.written.has_value());
        if (marked) {
            EXPECT_EQ(marked->dump(), *c.written);
        }
    }
}

TEST(YouTubeApiAddresses, JoinTheOriginWithFixedPathsAndFormEncodedValues) {
    const YouTubeApi api("http://127.0.0.1:9", "http://127.0.0.1:9/token");
    EXPECT_EQ(api.token_url(), "http://127.0.0.1:9/token");
    EXPECT_EQ(api.channels_url(), "http://127.0.0.1:9/youtube/v3/channels?part=status&mine=true");
    EXPECT_EQ(api.playlists_url(),
              "http://127.0.0.1:9/youtube/v3/playlists?part=snippet,contentDetails&mine=true&maxResults=50");
    EXPECT_EQ(api.categories_url("de", "pt-BR"),
              "http://127.0.0.1:9/youtube/v3/videoCategories?part=snippet&regionCode=de&hl=pt-BR");
    // Form encoding differs from plain percent encoding: a space becomes "+", "~" is escaped, and
    // "*", ".", "_" and "-" stay. A character outside ASCII is escaped byte by byte in UTF-8, so é
    // gives %C3%A9.
    EXPECT_EQ(url::form_encode("a b&c=d/é*~._-"), "a+b%26c%3Dd%2F%C3%A9*%7E._-");
}

TEST(ReadOauthError, InvalidGrantMeansReconnectPassingStatusesRetryTheRestAreRefused) {
    struct Case {
        std::uint16_t status;
        const char* body;
        StepError expected;
    };
    // The error code is looked at before the status, so invalid_grant means reconnect even with a
    // 503. After that 408, 429 and 500 to 599 count as network trouble, and 600 is already outside
    // that range. For a refusal the description is used as the note, then the error code; an empty
    // description still hides the code, so that row expects no note.
    const Case cases[] = {
        {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
         step_error::Failed{"reconnect", std::nullopt}},
        {503, R"({"error":"invalid_grant"})", step_error::Failed{"reconnect", std::nullopt}},
        {408, "", step_error::Network{}},
        {429, R"({"error":"rate_limit"})", step_error::Network{}},
        {500, "<html>", step_error::Network{}},
        {599, "", step_error::Network{}},
        {401, R"({"error":"invalid_client","error_description":"The OAuth client was not found."})",
         step_error::Failed{"refused", "The OAuth client was not found."}},
        {400, "not json", step_error::Failed{"refused", std::nullopt}},
        {600, R"({"error_description":7})", step_error::Failed{"refused", std::nullopt}},
        {400, R"({"error":"unsupported_grant_type"})", step_error::Failed{"refused", "unsupported_grant_type"}},
        {400, R"({"error":"unsupported_grant_type","error_description":""})",
         step_error::Failed{"refused", std::nullopt}},
        {400, R"({"error":""})", step_error::Failed{"refused", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        EXPECT_EQ(read_oauth_error(c.status, c.body), c.expected);
    }
}

// The extension is compared exactly, so "MP4" in capitals is refused as well; nullopt means
// accepted, and otherwise the answer is the message itself.
TEST(YouTubeValidate, TakesMp4AndWebmOnly) {
    EXPECT_EQ(youtube_validate("mp4"), std::nullopt);
    EXPECT_EQ(youtube_validate("webm"), std::nullopt);
    for (const char* ext : {"MP4", "mov", "gif", ""})
        EXPECT_EQ(youtube_validate(ext), "YouTube publishing takes MP4 or WebM.") << ext;
}

}  // namespace
}  // namespace vx::publish
