// Under Xvfb: Escape held by one grab reaches it from xdotool, with and without Caps Lock; a second
// grab of the same key in another connection is refused; dropping the grab frees the key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/hotkeys/key_grab.hpp"

namespace vx::platform::hotkeys {
namespace {

template <class Condition>
bool wait_for(Condition condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(KeyGrab, EscapeReachesTheHolderAndIsHeldOnce) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    std::atomic<int> presses{0}, releases{0};
    auto grab = KeyGrab::hold("Escape", [&](bool pressed) { ++(pressed ? presses : releases); });
    ASSERT_TRUE(grab) << grab.error().message;

    auto second = KeyGrab::hold("Escape", [](bool) {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "another program holds the key Escape");

    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    EXPECT_TRUE(wait_for([&] { return presses == 1 && releases == 1; }));
    ASSERT_EQ(std::system("xdotool key Caps_Lock key Escape key Caps_Lock"), 0);
    EXPECT_TRUE(wait_for([&] { return presses == 2; })) << "Caps Lock must not hide the key";

    grab->reset();
    auto again = KeyGrab::hold("Escape", [](bool) {});
    EXPECT_TRUE(again) << "the key is free once the first grab is dropped";
    EXPECT_FALSE(KeyGrab::hold("NoSuchKeyName", [](bool) {}));
}

}  // namespace
}  // namespace vx::platform::hotkeys
