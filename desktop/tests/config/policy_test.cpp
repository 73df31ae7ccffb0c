/*
 * Checks the text of the Content-Security-Policy, which content_security_policy builds from a
 * media origin, an optional product server and the hashes of the page scripts. Both origins are
 * passed as text and enter the policy only in the exact form of a loopback HTTP address with a
 * port; otherwise the result equals the policy without them.
 */
#include <gtest/gtest.h>

#include "desktop/src/assets/assets.hpp"
#include "desktop/src/config/config.hpp"

namespace {

using vx::config::content_security_policy;

// Each hash brings its own leading space, so an empty list leaves "script-src 'self'" unchanged.
std::string script_hash_sources() {
    std::string sources;
    for (const auto hash : vx::assets::script_hashes()) sources += " " + std::string(hash);
    return sources;
}

TEST(Policy, IsTheProductionPolicyWithThisShellsOrigins) {
    // Compared as one string, so the order of directives and of sources within them counts too.
    const std::string expected =
        "connect-src 'self' ipc: vestrolux://localhost asset: asset://localhost media: http://127.0.0.1:41234 blob: "
        "data: https:; "
        "default-src 'self'; "
        "font-src 'self' data:; "
        "img-src 'self' asset: asset://localhost media: http://127.0.0.1:41234 blob: data: https:; "
        "media-src 'self' asset: asset://localhost media: http://127.0.0.1:41234 blob: mediastream:; "
        "script-src 'self'" + script_hash_sources() + "; "
        "style-src 'self' 'unsafe-inline'; "
        "worker-src 'self' blob:";
    EXPECT_EQ(content_security_policy("http://127.0.0.1:41234"), expected);
}

TEST(Policy, CarriesEveryScriptModulesHash) {
#ifdef VX_PAGES_BUILT
    // With no hashes the loop below would pass without checking anything.
    ASSERT_FALSE(vx::assets::script_hashes().empty());
#endif
    const auto policy = content_security_policy(std::nullopt);
    // Cut from script-src up to its next semicolon, so a hash in another directive doesn't count.
    const auto script_src = policy.substr(policy.find("script-src"));
    for (const auto hash : vx::assets::script_hashes())
        EXPECT_NE(script_src.substr(0, script_src.find(';')).find(hash), std::string::npos) << hash;
}

TEST(Policy, ListsTheMediaOriginOnlyWhenItIsOurLoopbackServer) {
    const auto without = content_security_policy(std::nullopt);
    EXPECT_NE(without.find("connect-src 'self' ipc: vestrolux://localhost asset: asset://localhost media: blob:"),
              std::string::npos);
    // "https:" doesn't contain "http:", because an s follows the p, so this finds plain HTTP
    // sources only.
    EXPECT_EQ(without.find("http:"), std::string::npos);
    // Anything but http://127.0.0.1:<port> would widen the policy or break the header.
    for (const char* origin : {"http://example.com", "http://127.0.0.1:80; script-src *", "http://127.0.0.1:",
                               "https://127.0.0.1:4000", "http://127.0.0.1:4000/", "http://127.0.0.1:123456"})
        EXPECT_EQ(content_security_policy(origin), without) << origin;
}

TEST(Policy, LetsPagesReachALoopbackProductServerAndNoOtherHttpOne) {
    const auto without = content_security_policy(std::nullopt);
    const auto with = content_security_policy(std::nullopt, "http://127.0.0.1:8765");
    EXPECT_NE(
        with.find(
            "connect-src 'self' ipc: vestrolux://localhost asset: asset://localhost media: blob: data: " "https: http://127.0.0.1:8765; "),
        std::string::npos)
        << with;
    // connect-src comes first, so searching from the first semicolon covers every other directive.
    EXPECT_EQ(with.find("http://127.0.0.1:8765", with.find(';')), std::string::npos) << "only connect-src names it";
    // The real server is https and already allowed; anything else would widen the policy.
    for (const char* origin : {"https://updates.vestrolux.invalid", "http://example.com", "http://127.0.0.1:1 *",
                               "http://localhost:8765", "http://127.0.0.1:8765/"})
        EXPECT_EQ(content_security_policy(std::nullopt, origin), without) << origin;
}

}  // namespace
