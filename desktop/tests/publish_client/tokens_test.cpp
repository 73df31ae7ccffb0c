/*
 * Runs the token refresh, the authorised request built on it and the size-capped sends against a
 * scripted Google endpoint held by the fixture. A test queues answers with grant, script_token or
 * script_read, makes the call with f.context(), then checks the result against the token cache,
 * the account marks and the requests the endpoint saw. The token tables build a fresh fixture per
 * row, so neither a cached token nor a request count leaks into the next row. Time is the
 * fixture's own and is stepped with advance, so expiry needs no real waiting.
 */
#include <gtest/gtest.h>

#include <future>

#include "desktop/tests/publish_client/fixture.hpp"
#include "tests/support/ports.hpp"

namespace vx::publish {
namespace {

using namespace std::chrono_literals;
using testing::kAccount;
using testing::TokenFixture;

TEST(RefreshAccessToken, PostsTheRefreshFormAndCachesTheTokenForItsLifetimeLessAMinute) {
    struct Case {
        const char* name;
        const char* extra;
        std::chrono::seconds cached_for;
    };
    // The expected time is expires_in less 60 s and not below zero: 3600 gives 3540, 120.0 gives
    // 60, and both 30 and 60 give 0. A lifetime that is missing, negative or fractional is treated
    // as an hour, which gives 3540 again.
    const Case cases[] = {
        {"an hour", R"("expires_in":3600)", 3540s},     {"under a minute", R"("expires_in":30)", 0s},
        {"exactly a minute", R"("expires_in":60)", 0s}, {"as text", R"("expires_in":"3600")", 3540s},
        {"missing", R"("token_type":"Bearer")", 3540s}, {"negative", R"("expires_in":-5)", 3540s},
        {"fractional", R"("expires_in":120.5)", 3540s}, {"whole as a float", R"("expires_in":120.0)", 60s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenFixture f;
        f.google.grant("tok-1", c.extra);
        auto token = refresh_access_token(f.context(), kAccount);
        ASSERT_TRUE(token);
        EXPECT_EQ(*token, "tok-1");
        auto entry = f.tokens.entry(kAccount);
        ASSERT_TRUE(entry);
        // Exact equality works because the fixture's time has not been advanced since the refresh
        // stamped the entry.
        EXPECT_EQ(entry->expires_at - f.now(), c.cached_for);
        // Within the lifetime the cache answers; from its end on, a refresh.
        if (c.cached_for > 0s) {
            // For 3540 s this lands at 3539 s, where the cached token still answers and the
            // request count stays at one; the further second lands exactly on expires_at, which
            // already counts as expired.
            f.advance(c.cached_for - 1s);
            EXPECT_EQ(refresh_access_token(f.context(), kAccount), "tok-1");
            EXPECT_EQ(f.google.token_requests().size(), 1U);
            f.advance(1s);
        }
        // Rows cached for 0 s arrive here without a step in time: their entry exists, yet the very
        // next call must refresh.
        f.google.grant("tok-2");
        EXPECT_EQ(refresh_access_token(f.context(), kAccount), "tok-2");
        EXPECT_EQ(f.google.token_requests().size(), 2U);
    }
}

TEST(RefreshAccessToken, SendsTheFourPairsFormEncodedInOrder) {
    TokenFixture f;
    f.google.grant("tok", R"("expires_in":3600,"scope":"a b")");
    ASSERT_TRUE(refresh_access_token(f.context(), kAccount));
    const auto seen = f.google.token_requests();
    ASSERT_EQ(seen.size(), 1U);
    // Comparing the whole body pins the order of the pairs as well as the escaping: a space
    // becomes +, & becomes %26 and / becomes %2F. An unescaped & in the secret would split it into
    // two pairs.
    EXPECT_EQ(seen[0].body,
              "client_id=client+id&client_secret=s3cr%26t&refresh_token=refresh%2F1&grant_type=refresh_token");
    EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].authorization, "");
    EXPECT_EQ(f.tokens.scope(kAccount), "a b");
}

TEST(RefreshAccessToken, FailuresByCause) {
    struct Case {
        const char* name;
        // Runs on the fresh fixture just before the refresh, so a row changes one thing and leaves
        // the rest in working order.
        std::function<void(TokenFixture&)> arrange;
        StepError expected;
        // Zero means the failure is found before anything is sent; one means the endpoint was
        // asked once and the failure was not retried.
        std::size_t token_requests;
    };
    const std::vector<Case> cases = {
        {"no target offers the YouTube addresses", [](TokenFixture& f) { f.with_api = false; },
         step_error::Failed{"refused", "unknown platform"}, 0},
        {"no stored credentials", [](TokenFixture& f) { f.accounts.credentials.clear(); },
         step_error::Failed{"reconnect", std::nullopt}, 0},
        {"200 with an empty object", [](TokenFixture& f) { f.google.script_token(200, "{}"); },
         step_error::Failed{"refused", "no access token"}, 1},
        {"200 with a token that is not text",
         [](TokenFixture& f) { f.google.script_token(200, R"({"access_token":5})"); },
         step_error::Failed{"refused", "no access token"}, 1},
        {"200 that is not JSON", [](TokenFixture& f) { f.google.script_token(200, "<html>"); },
         step_error::Failed{"refused", "no access token"}, 1},
        {"the refresh token is refused",
         [](TokenFixture& f) { f.google.script_token(400, R"({"error":"invalid_grant"})"); },
         step_error::Failed{"reconnect", std::nullopt}, 1},
        {"the endpoint is busy", [](TokenFixture& f) { f.google.script_token(503, ""); }, step_error::Network{}, 1},
        {"the client is refused",
         [](TokenFixture& f) {
             // The error_description becomes the detail of the failure, and a 401 for the client
             // is "refused", not "reconnect": that answer is kept for missing credentials and
             // invalid_grant.
             f.google.script_token(401, R"({"error":"invalid_client","error_description":"Unauthorized"})");
         },
         step_error::Failed{"refused", "Unauthorized"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenFixture f;
        c.arrange(f);
        auto token = refresh_access_token(f.context(), kAccount);
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error(), c.expected);
        // No token was granted earlier in the row, so an entry here could only come from the
        // failed refresh.
        EXPECT_FALSE(f.tokens.entry(kAccount)) << "a failure cached a token";
        EXPECT_EQ(f.google.token_requests().size(), c.token_requests);
    }
}

TEST(RefreshAccessToken, AnUnreachableEndpointIsANetworkFailure) {
    TokenFixture f;
    const int closed_port = vx::test::closed_loopback_port();
    const std::string origin = "http://127.0.0.1:" + std::to_string(closed_port);
    platform::http::Session session{platform::http::SessionOptions{.loopback_origins = {origin}}};
    YouTubeApi api(origin, origin + "/token");
    // Built by hand because the session and the API must both point at the closed port. Accounts
    // and cache stay the fixture's, so the credentials are found and the failure comes from the
    // connection.
    TokenContext context{session, f.accounts, &api, f.tokens, [&f] { return f.now(); }};
    auto token = refresh_access_token(context, kAccount);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), StepError{step_error::Network{}});
}

// A sign-in that lands while a refresh of the old grant is on the way: the old grant's answer must
// neither become the cached token nor mark the freshly connected account.
TEST(RefreshAccessToken, ARefreshBegunBeforeForgetTokenIsStale) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool answered;
    };
    const Case cases[] = {
        {"a token of the old grant", 200, R"({"access_token":"old-grant","expires_in":3600})", true},
        {"the old grant refused", 400, R"({"error":"invalid_grant"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenFixture f;
        f.google.script_token(c.status, c.body);
        // Drops the account's token while the refresh is under way, as a new sign-in would, so the
        // answer arrives for a grant that is no longer current.
        f.google.before_token_answer([&f] { forget_token(f.tokens, kAccount); });
        auto answer = authorised_request(f.context(), kAccount, f.api.channels_url());
        EXPECT_FALSE(f.tokens.entry(kAccount)) << "the old grant's token was cached after the new sign-in";
        EXPECT_TRUE(f.accounts.marks().empty()) << "a stale refusal marked the account";
        if (!c.answered) {
            ASSERT_FALSE(answer);
            // A stale refusal is reported as a network failure rather than "reconnect", since it
            // says nothing about the grant that replaced the refused one.
            EXPECT_EQ(answer.error(), StepError{step_error::Network{}});
        }
    }
}

TEST(AuthorisedRequest, AFirst401RefreshesOnceAndSendsAgain) {
    TokenFixture f;
    f.google.grant("first");
    // Fills the cache first, so the read below meets its 401 with a token that by its lifetime is
    // still good. The 401 alone has to force the refresh.
    ASSERT_TRUE(refresh_access_token(f.context(), kAccount));
    f.google.script_read(401, R"({"error":{"code":401}})");
    f.google.grant("second");
    f.google.script_read(200, R"({"items":[]})");
    auto answer = authorised_request(f.context(), kAccount, f.api.channels_url());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, R"({"items":[]})");
    const auto reads = f.google.reads();
    ASSERT_EQ(reads.size(), 2U);
    EXPECT_EQ(reads[0].authorization, "Bearer first");
    EXPECT_EQ(reads[1].authorization, "Bearer second");
    EXPECT_EQ(f.google.token_requests().size(), 2U);  // the first grant and the one refresh
}

TEST(AuthorisedRequest, A401TwiceIsAnsweredAsItIs) {
    TokenFixture f;
    f.google.grant("first");
    // The cache starts empty, so "first" is fetched for the first read and "second" after its 401.
    f.google.grant("second");
    f.google.script_read(401, "no");
    f.google.script_read(401, "still no");
    auto answer = authorised_request(f.context(), kAccount, f.api.channels_url());
    // An HTTP refusal is still an answer: the result holds a value with status 401 and the last
    // body, and callers must check the status themselves.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(answer->body, "still no");
    EXPECT_EQ(f.google.reads().size(), 2U);
}

TEST(AuthorisedRequest, ARefusedRefreshTokenMarksTheAccountForReconnecting) {
    TokenFixture f;
    f.google.script_token(400, R"({"error":"invalid_grant"})");
    auto answer = authorised_request(f.context(), kAccount, f.api.channels_url());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), StepError{(step_error::Failed{"reconnect", std::nullopt})});
    EXPECT_EQ(f.accounts.marks(), std::vector<std::string>{kAccount});
    // Without a token the read itself is never sent.
    EXPECT_TRUE(f.google.reads().empty());
}

TEST(ForgetToken, AnAccountWithoutAnEntryIsLeftAlone) {
    TokenCache tokens;
    forget_token(tokens, "youtube:none");
    EXPECT_FALSE(tokens.entry("youtube:none"));
    // The generation is read after the forget, so it is the current one and the store is accepted.
    EXPECT_TRUE(tokens.store_if_current("youtube:none", tokens.generation("youtube:none"), {"t", "", {}}));
}

// Answer bodies are capped as they arrive: over the cap is 413 with nothing kept, whatever the status.
TEST(SendLimits, BodiesOverTheCapAre413Empty) {
    struct Case {
        const char* name;
        bool authorised;
        std::size_t size;
        std::uint16_t status;
    };
    const Case cases[] = {
        {"authorised, 16 MiB", true, kAuthorisedBodyLimit, 200},
        {"authorised, one byte more", true, kAuthorisedBodyLimit + 1, 413},
        {"read, 1 MiB", false, kReadBodyLimit, 200},
        {"read, 2 MiB", false, 2 * kReadBodyLimit, 413},
    };
    // One fixture serves all rows, as no token is involved and the size is set anew each time.
    TokenFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.google.set_big_size(c.size);
        platform::http::OutgoingRequest request;
        request.url = f.google.origin() + "/big";
        auto answer = c.authorised ? send_authorised(f.session, request) : send_and_read(f.session, request);
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(answer->status, c.status);
        // The limit is inclusive: a body of exactly kAuthorisedBodyLimit arrives whole, and one
        // byte more leaves an empty body.
        EXPECT_EQ(answer->body.size(), c.status == 200 ? c.size : 0U);
    }
}

}  // namespace
}  // namespace vx::publish
