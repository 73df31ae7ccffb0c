#include <gtest/gtest.h>

#include "desktop/src/capture/overlay_query.hpp"

namespace vx::capture {
namespace {

TEST(OverlayQuery, RegionQueries) {
    struct Case {
        OverlayDisplay display;
        const char* flow;
        bool blind, focus;
        const char* query;
    };
    const Case cases[] = {
        {{2, {-1920, 0, 1920, 1080}}, "abc", false, false, "display=2&flow=abc&x=-1920&y=0&w=1920&h=1080"},
        {{1, {0, 0, 1536.5, 864}},
         "screenshot",
         true,
         true,
         "display=1&flow=screenshot&x=0&y=0&w=1536.5&h=864&blind=1&focus=1"},
        // Words that would add keys or cut the place off are encoded; the place stays readable.
        {{1, {0, 0, 10, 10}}, "a&x=5#b%c d", false, false, "display=1&flow=a%26x%3D5%23b%25c%20d&x=0&y=0&w=10&h=10"},
        {{1, {0.1, 1e-7, 1e21, 3}},
         "",
         false,
         true,
         "display=1&flow=&x=0.1&y=0.0000001&w=1000000000000000000000&h=3&focus=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(region_query(c.display, c.flow, c.blind, c.focus), c.query);
}

TEST(OverlayQuery, PickerQueries) {
    EXPECT_EQ(picker_query({3, {1920, 0, 1280, 720}}, "screenshot", true, false),
              "display=3&capture=screenshot&includeOwnWindows=true&x=1920&y=0&w=1280&h=720");
    EXPECT_EQ(picker_query({3, {1920, 0, 1280, 720}}, "rec#x=1&y", false, true),
              "display=3&capture=rec%23x%3D1%26y&includeOwnWindows=false&x=1920&y=0&w=1280&h=720&focus=1");
}

}  // namespace
}  // namespace vx::capture
