// The checks of the loopback sign-in and the token relay: which pages, hosts and endpoints pass, and
// the exact refusal texts the pages show.
#include <gtest/gtest.h>

#include "desktop/src/oauth/commands.hpp"
#include "desktop/src/oauth/sign_in.hpp"

namespace vx::oauth {
namespace {

// Exactly 16 characters, the shortest state that passes; a case below drops the last one and is
// refused.
constexpr std::string_view kState16 = "0123456789abcdef";

// The query is appended as given, so the cases can control its escapes, order and repeats.
std::string google(std::string_view query) {
    return "https://accounts.google.com/o/oauth2/v2/auth?" + std::string(query);
}

TEST(SignInPage, PassesOnlyTheProvidersPagesWithAFreshState) {
    struct Case {
        std::string url;
        std::string failure;  // empty: passes
        // What `expected_state` must hold when the page passes. It is not read for cases that are
        // refused.
        std::string state = std::string(kState16);
    };
    const std::string s = "state=" + std::string(kState16);
    // The state is measured after decoding: sixteen escapes pass, while fifteen are refused
    // although they take 45 characters. When it is repeated the first one counts, so a short one
    // in front fails even with a good one behind it. Parameter names are decoded too, so
    // `redirect%5Furi` is caught, but their case matters and `REDIRECT_URI` passes. Hosts ignore
    // case and must match in full, so a subdomain is refused, while port and path are free.
    const std::vector<Case> cases = {
        {google(s), ""},
        {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize?" + s, ""},
        {"https://www.dropbox.com/oauth2/authorize?" + s, ""},
        {"HTTPS://ACCOUNTS.GOOGLE.COM/x?" + s, ""},
        {"https://accounts.google.com:8443/any/path?" + s + "#frag", ""},
        {google("state=0123456789abcde"), "a sign-in needs a random state"},
        {google("state=%30%31%32%33%34%35%36%37%38%39%61%62%63%64%65%66"), ""},
        {google("state=%30%31%32%33%34%35%36%37%38%39%61%62%63%64%65"), "a sign-in needs a random state"},
        {google("client_id=x"), "a sign-in needs a random state"},
        {google(s + "&state=short"), ""},
        {google("state=short&" + s), "a sign-in needs a random state"},
        {google(s + "&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2F"), "the redirect is Vestrolux's to choose"},
        {google("redirect%5Furi=x&" + s), "the redirect is Vestrolux's to choose"},
        {google("REDIRECT_URI=x&" + s), ""},
        {"http://accounts.google.com/?" + s, "not a sign-in page Vestrolux opens: http://accounts.google.com/?" + s},
        {"https://evil.accounts.google.com/?" + s,
         "not a sign-in page Vestrolux opens: https://evil.accounts.google.com/?" + s},
        {"https://api.dropboxapi.com/?" + s, "not a sign-in page Vestrolux opens: https://api.dropboxapi.com/?" + s},
        {"https://oauth2.googleapis.com/?" + s,
         "not a sign-in page Vestrolux opens: https://oauth2.googleapis.com/?" + s},
        {"accounts.google.com/?" + s, "not a URL: relative URL without a base"},
        {"https://accounts.google.com:99999/?" + s, "not a URL: invalid port number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto page = check_sign_in_page(c.url);
        if (c.failure.empty()) {
            // ASSERT rather than EXPECT, because the next line reads through `page`, which holds
            // no value after a refusal.
            ASSERT_TRUE(page) << page.error().message;
            // The decoded state is expected, so the fully escaped spelling yields the same 16
            // characters as the plain one.
            EXPECT_EQ(page->expected_state, c.state);
        } else {
            ASSERT_FALSE(page);
            EXPECT_EQ(page.error().kind, FailureKind::invalid);
            EXPECT_EQ(page.error().message, c.failure);
        }
    }
}

TEST(SignInPage, LoopbackHostsAreExactlyTwoSpellings) {
    for (const auto* host : {"127.0.0.1", "localhost"}) EXPECT_TRUE(check_loopback_host(host)) << host;
    // The comparison is by exact text. `LOCALHOST` and `localhost.` are refused although a
    // resolver would normally take them for the same host, and so is `::1`, even though it is a
    // loopback address.
    for (const auto* host : {"LOCALHOST", "::1", "[::1]", "127.0.0.2", "localhost.", " localhost", ""}) {
        const auto refused = check_loopback_host(host);
        ASSERT_FALSE(refused) << host;
        EXPECT_EQ(refused.error().message, "not a loopback host: " + std::string(host));
    }
    // The address ends in the bare root path, the only path on which the listener accepts a
    // redirect.
    EXPECT_EQ(redirect_uri("localhost", 53123), "http://localhost:53123/");
}

TEST(TokenEndpoint, AcceptsTheThreeProvidersExactly) {
    struct Case {
        std::string_view url;
        bool accepted;
    };
    // The host ignores case but the path does not, and it must match to its end, so a trailing
    // slash is refused. Any query is refused, even an empty one after `?`, while a port or
    // fragment is let through. Microsoft's path needs exactly one tenant segment: none or two
    // fail, but extra slashes in front of it are ignored. The hosts of the sign-in pages are not
    // token endpoints.
    const Case cases[] = {
        {"https://oauth2.googleapis.com/token", true},
        {"https://OAUTH2.googleapis.com/token", true},
        {"https://oauth2.googleapis.com:8443/token#x", true},
        {"https://user:pw@oauth2.googleapis.com/token", true},
        {"https://oauth2.googleapis.com/token/", false},
        {"https://oauth2.googleapis.com/TOKEN", false},
        {"https://oauth2.googleapis.com/token?", false},
        {"https://oauth2.googleapis.com/token?a=b", false},
        {"http://oauth2.googleapis.com/token", false},
        {"https://accounts.google.com/token", false},
        {"https://login.microsoftonline.com/common/oauth2/v2.0/token", true},
        {"https://login.microsoftonline.com/0a1b-tenant/oauth2/v2.0/token", true},
        {"https://login.microsoftonline.com///common/oauth2/v2.0/token", true},
        {"https://login.microsoftonline.com/oauth2/v2.0/token", false},
        {"https://login.microsoftonline.com/common/oauth2/v2.0/token/", false},
        {"https://login.microsoftonline.com/common/oauth2/v1.0/token", false},
        {"https://login.microsoftonline.com/a/b/oauth2/v2.0/token", false},
        {"https://api.dropboxapi.com/oauth2/token", true},
        {"https://www.dropbox.com/oauth2/token", false},
        {"https://api.dropboxapi.com/oauth2/token/", false},
    };
    for (const auto& c : cases) {
        const auto checked = check_token_endpoint(c.url);
        // EXPECT lets the remaining cases run after a mismatch, and the URL is printed because the
        // loop sets no trace.
        EXPECT_EQ(checked.has_value(), c.accepted) << c.url;
        if (!checked) {
            EXPECT_EQ(checked.error().message, "not a token endpoint Vestrolux uses: " + std::string(c.url));
        }
    }
    // Text that cannot be parsed gets the parser's message, not the one about endpoints.
    EXPECT_EQ(check_token_endpoint("nope").error().message, "not a URL: relative URL without a base");
}

TEST(TokenEndpoint, RefusalsNameTheStatusAndCarryTheWholeAnswer) {
    EXPECT_EQ(token_refusal_text(400, "B"), "sign-in refused (400 Bad Request): B");
    // An empty answer still leaves the colon and space at the end, so the text keeps one shape.
    EXPECT_EQ(token_refusal_text(302, ""), "sign-in refused (302 Found): ");
    // 599 has no standard reason phrase, so a fixed placeholder takes its place and the number is
    // still shown.
    EXPECT_EQ(token_refusal_text(599, "{\"e\":1}"), "sign-in refused (599 <unknown status code>): {\"e\":1}");
}

TEST(PortArgument, IsAnUnsignedSixteenBitNumber) {
    // No value means no problem. A JSON null counts as a port that was not given and passes.
    EXPECT_EQ(port_problem(Json(nullptr)), std::nullopt);
    EXPECT_EQ(port_problem(Json::parse("0")), std::nullopt);
    EXPECT_EQ(port_problem(Json::parse("65535")), std::nullopt);
    // One above the largest 16-bit value, 65535. Numbers out of range are reported as an invalid
    // value, while a fraction is reported as an invalid type.
    EXPECT_EQ(port_problem(Json::parse("65536")), "invalid value: integer `65536`, expected u16");
    EXPECT_EQ(port_problem(Json::parse("-1")), "invalid value: integer `-1`, expected u16");
    EXPECT_EQ(port_problem(Json::parse("5.5")), "invalid type: floating point `5.5`, expected u16");
}

}  // namespace
}  // namespace vx::oauth
