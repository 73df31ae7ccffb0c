#include <gtest/gtest.h>

#include "platform/screen/kept_answers.hpp"
#include "platform/screen/screen.hpp"

namespace vx::platform::screen {
namespace {

TEST(Icons, SplitsTheirDataAndStopsAtASizeTheDataCannotHold) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> data;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    };
    const Case cases[] = {
        {"two icons", {1, 1, 0xff000000, 2, 1, 1, 2}, {{1, 1}, {2, 1}}},
        {"too short", {1000, 1000, 1, 2, 3}, {}},
        {"second cut short", {1, 1, 7, 2, 2, 1, 2, 3}, {{1, 1}}},
        {"zero width", {0, 5}, {}},
        {"huge claimed", {0xffffffffu, 0xffffffffu, 1}, {}},
        {"empty", {}, {}},
        {"lone number", {4}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
        for (const auto& icon : parse_icons(c.data)) {
            sizes.emplace_back(icon.width, icon.height);
            EXPECT_EQ(icon.argb.size(), std::size_t{icon.width} * icon.height);
        }
        EXPECT_EQ(sizes, c.sizes);
    }
}

// Every program and window class that ever showed asks once; the table holds only the fresh ones, and
// never more than its limit.
TEST(KeptAnswers, ForgetStaleAnswersAndStayWithinTheirLimit) {
    using namespace std::chrono_literals;
    using Clock = KeptAnswers<int, int>::Clock;
    const Clock::time_point start{};
    KeptAnswers<int, int> kept(30s, 3);
    kept.keep(1, 10, start);
    kept.keep(2, 20, start + 10s);
    EXPECT_EQ(kept.find(1, start + 29s), 10);
    EXPECT_EQ(kept.find(1, start + 30s), std::nullopt);
    kept.keep(3, 30, start + 35s);  // the stale first answer goes
    EXPECT_EQ(kept.size(), 2u);
    kept.keep(4, 40, start + 36s);
    kept.keep(5, 50, start + 37s);  // full: the oldest (2) makes room
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.find(2, start + 37s), std::nullopt);
    EXPECT_EQ(kept.find(5, start + 37s), 50);
    kept.keep(5, 55, start + 38s);  // asked again: replaced, not added
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.find(5, start + 38s), 55);
    for (int key = 100; key < 1100; ++key) kept.keep(key, key, start + 40s);
    EXPECT_EQ(kept.size(), 3u);
}

}  // namespace
}  // namespace vx::platform::screen
