/*
 * Checks two steps that follow each other when a window opens: reading its saved frame from the
 * stored JSON, and choosing its place from that frame and the monitors. The readers give nothing
 * for unusable text instead of failing, and the placers then fall back to a default. Expected
 * values are worked out for fixed monitors, for ones too small for the window, and for none at
 * all.
 */
#include <gtest/gtest.h>

#include "desktop/src/app_windows/frames.hpp"

namespace vx::app_windows {
namespace {

std::vector<MonitorInfo> single(Rect rect, Rect work) { return {{"DP-1", rect, work}}; }

TEST(Rects, ReadersAcceptObjectsAndArraysAndRejectTheRest) {
    EXPECT_EQ(camera_bubble_frame(R"({"vestrolux_camera_bubble":{"x":-90,"y":0.5,"z":1}})"), (Point{-90, 0.5}));
    EXPECT_EQ(camera_bubble_frame(R"({"vestrolux_camera_bubble":[3,4]})"), (Point{3, 4}));
    EXPECT_EQ(camera_bubble_frame(R"({"vestrolux_camera_bubble":null})"), std::nullopt);
    EXPECT_EQ(camera_bubble_frame(R"({})"), std::nullopt);
    EXPECT_EQ(camera_bubble_frame("not json"), std::nullopt);
    // A repeated key makes the whole value unreadable; neither of the two x values is picked.
    EXPECT_EQ(camera_bubble_frame(R"({"vestrolux_camera_bubble":{"x":1,"x":2,"y":3}})"), std::nullopt);
    EXPECT_EQ(camera_bubble_frame(R"({"vestrolux_camera_bubble":{"x":"1","y":3}})"), std::nullopt);

    EXPECT_EQ(camera_window_frame(R"({"vestrolux_camera_window":{"x":0,"y":0,"width":640,"height":420}})"),
              (Rect{0, 0, 640, 420}));
    // The smallest accepted camera frame is 640 by 420, limits included. One pixel less in width
    // refuses it, even with height to spare.
    EXPECT_EQ(camera_window_frame(R"({"vestrolux_camera_window":{"x":0,"y":0,"width":639,"height":500}})"),
              std::nullopt);
    EXPECT_EQ(camera_window_frame(R"({"vestrolux_camera_window":{"x":0,"y":0,"width":700}})"), std::nullopt);
}

TEST(Rects, TeleprompterMapKeepsReadableEntriesOnly) {
    auto frames = teleprompter_frames(R"({"vestrolux_teleprompter_frames":{
        "A":{"x":0,"y":0,"width":400,"height":120},
        "B":{"x":0,"y":0,"width":300,"height":120},
        "C":"text", "a":[1,2,320,96]}})");
    // B is dropped for its width of 300 and C for not being a frame, without spoiling the rest.
    // Names are case-sensitive, so "A" and "a" are separate entries, and the array form works here
    // too.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.at("A"), (Rect{0, 0, 400, 120}));
    EXPECT_EQ(frames.at("a"), (Rect{1, 2, 320, 96}));
    EXPECT_TRUE(teleprompter_frames(R"({"vestrolux_teleprompter_frames":[1,2]})").empty());
    EXPECT_TRUE(teleprompter_frames(R"({"vestrolux_teleprompter_frames":null})").empty());
}

TEST(Rects, DefaultPlacementsOnOneMonitor) {
    auto monitors = single({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    // Centred in the work area: (1920 - 960) / 2 = 480 and (1040 - 604) / 2 = 218.
    EXPECT_EQ(place_camera(monitors, std::nullopt), (Rect{480, 218, 960, 604}));
    EXPECT_EQ(place_bubble(monitors, std::nullopt), (Point{1696, 816}));
    EXPECT_EQ(place_teleprompter(monitors, std::nullopt, {}), (Rect{700, 8, 520, 160}));

    auto narrow = single({0, 0, 600, 400}, {0, 0, 600, 400});
    // The camera shrinks no further than 640 by 420 and stays centred, so it hangs over the edges:
    // (600 - 640) / 2 = -20.
    EXPECT_EQ(place_camera(narrow, std::nullopt), (Rect{-20, -10, 640, 420}));
    EXPECT_EQ(place_teleprompter(narrow, std::nullopt, {}), (Rect{40, 8, 520, 160}));
    // Centring would give (300 - 520) / 2 = -110; the teleprompter is held at the left edge
    // instead.
    EXPECT_EQ(place_teleprompter(single({0, 0, 300, 400}, {0, 0, 300, 400}), std::nullopt, {}).x, 0);

    EXPECT_EQ(place_camera({}, std::nullopt), (Rect{24, 24, 960, 604}));
    EXPECT_EQ(place_bubble({}, std::nullopt), (Point{24, 24}));
    EXPECT_EQ(place_teleprompter({}, std::nullopt, {}), (Rect{24, 24, 520, 160}));
}

TEST(Rects, SavedPlacementsAreUsedOnlyWhereTheyFit) {
    auto monitors = single({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    // A bubble may hang partly off the screen, as at -90, but at -150 the saved point is given up
    // for the default corner.
    EXPECT_EQ(place_bubble(monitors, Point{-150, 0}), (Point{1696, 816}));
    EXPECT_EQ(place_bubble(monitors, Point{-90, 0}), (Point{-90, 0}));
    EXPECT_EQ(place_camera(monitors, Rect{100, 100, 640, 420}), (Rect{100, 100, 640, 420}));
    auto small = single({0, 0, 1280, 800}, {0, 0, 1280, 760});
    // A saved width of 1300 does not fit the 1280 px monitor, so the default size returns.
    EXPECT_EQ(place_camera(small, Rect{0, 0, 1300, 600}).width, 960);
    std::map<std::string, Rect> saved{{"DP-1", {100, 50, 400, 120}}, {"dp-1", {0, 0, 500, 100}}};
    EXPECT_EQ(place_teleprompter(monitors, Point{5, 5}, saved), (Rect{100, 50, 400, 120}));
}

}  // namespace
}  // namespace vx::app_windows
