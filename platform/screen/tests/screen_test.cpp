#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vx::platform::screen
