/*
 * Checks which texts parse as versions, and that parsed versions compare in the right order in
 * both directions. The ordering test parses its own inputs, so it depends on the parser accepting
 * them.
 */
#include <gtest/gtest.h>

#include "platform/updater/semver.hpp"

namespace vx::platform::updater {
namespace {

// The last row exceeds the largest 64-bit number and must be refused, not wrapped.
TEST(SemVer, ReadsOnlyWellFormedVersions) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"0.4.0", true},
        {"1.0.0-alpha.1", true},
        {"1.0.0+build.5", true},
        {"1.0.0-rc.1+x", true},
        {"01.0.0", false},
        {"1.0", false},
        {"1.0.0.0", false},
        {"1.0.0-", false},
        {"1.0.0-01", false},
        {"../../.config/autostart/x", false},
        {"1.0.0/..", false},
        {"v1.0.0", false},
        {"", false},
        {"1.0.0-a..b", false},
        {"1.0.0+", false},
        {"1.0.0 ", false},
        {"99999999999999999999.0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
}

TEST(SemVer, OrdersByPrecedence) {
    // Each is lower than the next, as the versioning rules list them.
    const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0"};
    // Comparing neighbours is enough to cover the list: "1.0.0-beta.2" before "1.0.0-beta.11" and
    // "1.2.0" before "1.10.0" would fail under plain text order.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = parse_semver(ordered[i]);
        auto b = parse_semver(ordered[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_LT(compare_semver(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(compare_semver(*b, *a), 0);
    }
    // Build parts do not take part in the ordering, so different ones compare equal.
    EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), 0);
}

}  // namespace
}  // namespace vx::platform::updater
