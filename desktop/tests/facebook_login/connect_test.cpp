// The Page connect's own rules: which attempt ids, App IDs and secrets it takes, the dialog address,
// what it reads from the redirect, the exchange forms, and how attempts cancel one another.
#include <gtest/gtest.h>

#include <regex>

#include "desktop/src/publish/facebook_connect.hpp"
#include "desktop/src/publish/facebook_pages.hpp"

namespace vx::publish {
namespace {

// Ids pass hyphenated or as 32 bare hex digits, in either case, and either spelling may stand in
// braces. A urn:uuid: prefix is taken on the hyphenated spelling, but not together with braces.
TEST(FacebookConnect, AttemptIdsAppIdsAndSecrets) {
    for (const auto* id : {"0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7a3", "0D26E3AB1E4B4F498E0F1AB1E4F2D7A3",
                           "{0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7a3}", "urn:uuid:0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7a3",
                           "{0d26e3ab1e4b4f498e0f1ab1e4f2d7a3}"}) {
        EXPECT_TRUE(is_uuid(id)) << id;
    }
    // Near misses: one digit short, a hyphen moved one place with the length still 36, a 'g' among
    // the hex digits, and an opening brace with no closing one.
    for (const auto* id :
         {"", "attempt-1", "0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7a", "0d26e3ab-1e4b-4f49-8e0f1-ab1e4f2d7a3",
          "0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7ag", "{0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7a3",
          "urn:uuid:{0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7a3}"}) {
        EXPECT_FALSE(is_uuid(id)) << id;
    }
    // App IDs are 5 to 32 decimal digits. Both ends are tested here, and the loop below adds 4 and
    // 33 digits.
    EXPECT_TRUE(is_facebook_app_id("12345"));
    EXPECT_TRUE(is_facebook_app_id(std::string(32, '7')));
    for (const auto* id : {"1234", "12a45", "12 45", "", "123456789012345678901234567890123"})
        EXPECT_FALSE(is_facebook_app_id(id)) << id;
    // A secret is exactly 32 hex digits in either case; 31, 33 and a final 'g' are refused.
    EXPECT_TRUE(is_facebook_app_secret("0123456789abcdef0123456789ABCDEF"));
    for (const auto* secret :
         {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0", "0123456789abcdef0123456789abcdeg"})
        EXPECT_FALSE(is_facebook_app_secret(secret)) << secret;
}

TEST(FacebookConnect, DialogAddressAndExchangeForms) {
    const std::string state = "5f0c2a52-6d0e-4f8e-9a43-2b0c9a8e7d11";
    // The whole address is compared, so parameter order and percent-encoding count too. The
    // redirect_uri must match the one in the code exchange below, because OAuth ties a code to the
    // address it was issued for.
    EXPECT_EQ(facebook_auth_url(kFacebookWebOrigin, "123456", state).value(),
              "https://www.facebook.com/v25.0/dialog/oauth?client_id=123456&redirect_uri=http%3A%2F%2Flocalhost%3A53684%"
              "2F&response_type=code&display=page&scope=pages_show_list%2Cpages_read_engagement%2Cpages_manage_posts%"
              "2Cbusiness_management&state=" +
                  state + "&auth_type=rerequest");
    EXPECT_EQ(facebook_auth_url("not an origin", "123456", state).error().message, "Facebook sign-in could not start.");
    // The '+' in the code has to become %2B, since a bare plus in a form body reads as a space.
    EXPECT_EQ(facebook_exchange_code("123456", "s3cr3t", "AQ+b/c"),
              "client_id=123456&client_secret=s3cr3t&redirect_uri=http%3A%2F%2Flocalhost%3A53684%2F&code=AQ%2Bb%2Fc");
    EXPECT_EQ(facebook_long_lived_form("123456", "s3cr3t", "EAAB"),
              "grant_type=fb_exchange_token&client_id=123456&client_secret=s3cr3t&fb_exchange_token=EAAB");
    // The third group must start with 4 (the version) and the fourth with 8, 9, a or b (the
    // variant), all in lower case.
    const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const auto one = random_uuid(), two = random_uuid();
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(std::regex_match(*one, v4)) << *one;
    EXPECT_NE(*one, *two);
}

TEST(FacebookConnect, ReadsTheCodeFromTheAcceptedRedirect) {
    const std::string state = "5f0c2a52-6d0e-4f8e-9a43-2b0c9a8e7d11";
    const std::string st = "state=" + state;
    const std::string not_verified = "Facebook sign-in could not be verified. Connect again.";
    const std::string refused = "Facebook sign-in was cancelled or permission was refused.";
    const std::string no_code = "Facebook did not return a sign-in code. Check your app's login settings.";
    struct Case {
        std::string target;
        // The decoded code when ok is true, otherwise the exact failure message.
        std::string code_or_failure;
        bool ok;
    };
    // %2B yields a plus, while a bare '+', U+3000 and U+00A0 are refused. Code length stops at
    // 8192. An error parameter, even an empty one, wins over a code. A repeated state fails even
    // when both copies are right. Targets must start with "/?": appended to an origin, "@evil/"
    // would turn the real host into user info.
    const std::vector<Case> cases = {
        {"/?code=AQD%2Bx_y&" + st, "AQD+x_y", true},
        {"/?code=" + std::string(8192, 'c') + "&" + st, std::string(8192, 'c'), true},
        {"/?code=" + std::string(8193, 'c') + "&" + st, no_code, false},
        {"/?code=&" + st, no_code, false},
        {"/?code=a+b&" + st, no_code, false},
        {"/?code=a%E3%80%80b&" + st, no_code, false},
        {"/?code=a%C2%A0b&" + st, no_code, false},
        {"/?code=a&code=b&" + st, no_code, false},
        {"/?" + st, no_code, false},
        {"/?code=a&error=access_denied&" + st, refused, false},
        {"/?error=&" + st, refused, false},
        {"/?code=a&state=other", not_verified, false},
        {"/?code=a&" + st + "&" + st, not_verified, false},
        {"/?code=a", not_verified, false},
        {"/cb?code=a&" + st, not_verified, false},
        {"/?code=a&" + st + "#f", not_verified, false},
        {"@evil/?code=a&" + st, not_verified, false},
        {":1/?code=a&" + st, not_verified, false},
    };
    for (const auto& c : cases) {
        // Two targets carry codes of over 8000 characters, so the trace is cut to 80.
        SCOPED_TRACE(c.target.substr(0, 80));
        const auto code = read_login_redirect(c.target, state);
        // This has to be an assert: the next line reads either the value or the error, and the
        // wrong one must not be touched.
        ASSERT_EQ(code.has_value(), c.ok);
        EXPECT_EQ(c.ok ? *code : code.error().message, c.code_or_failure);
    }
}

TEST(FacebookConnect, AttemptsCancelOneAnother) {
    LoginState state;
    // A cancel that came first sets the attempt's flag from its start; another attempt is not touched.
    state.cancel("x");
    EXPECT_TRUE(state.begin("x")->load());
    // begin hands back a pointer to the attempt's flag, so the test can watch later calls change
    // it.
    auto y = state.begin("y");
    EXPECT_FALSE(y->load());
    // The same id shares the flag; a newer id cancels it.
    EXPECT_EQ(state.begin("y"), y);
    auto z = state.begin("z");
    EXPECT_TRUE(y->load());
    EXPECT_FALSE(z->load());
    // y was already replaced by z, so a late cancel for y must leave the running attempt alone.
    state.cancel("y");
    EXPECT_FALSE(z->load());
    state.cancel("z");
    EXPECT_TRUE(z->load());
}

}  // namespace
}  // namespace vx::publish
