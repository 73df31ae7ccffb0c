// Runs under its own Xvfb (xvfb-run, with -noreset: each case closes its connections, and a server
// resetting then would refuse the next case's). Presses come from xdotool, as a person's keys would.
#include "platform/hotkeys/hotkeys.hpp"

#include <X11/keysym.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vx::platform::hotkeys {
namespace {

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void key(const char* keys) {
    std::string command = std::string("xdotool key ") + keys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

const Combo kStudio{XK_o, kCtrl | kAlt | kSuper};

TEST(KeyGrabber, APressFiresOnceAlsoWithCapsLockOrNumLockOn) {
    auto grabber = KeyGrabber::open();
    ASSERT_TRUE(grabber) << grabber.error();
    std::vector<bool> seen;
    ASSERT_TRUE((*grabber)->grab(kStudio, [&](bool pressed) { seen.push_back(pressed); }));
    EXPECT_TRUE((*grabber)->is_grabbed(kStudio));

    key("ctrl+alt+super+o");
    ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
        SCOPED_TRACE(lock);
        seen.clear();
        key(lock);
        key("ctrl+alt+super+o");
        ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
        key(lock);
    }

    ASSERT_TRUE((*grabber)->ungrab(kStudio));
    seen.clear();
    key("ctrl+alt+super+o");
    EXPECT_FALSE(pump_until([&] { return !seen.empty(); }, std::chrono::milliseconds(300)));
}

TEST(KeyGrabber, ACombinationAnotherClientHoldsIsRefusedAndNothingStaysGrabbed) {
    auto other = KeyGrabber::open();
    auto grabber = KeyGrabber::open();
    ASSERT_TRUE(other && grabber);
    const Combo held{XK_x, kCtrl | kAlt | kSuper};
    ASSERT_TRUE((*other)->grab(held, nullptr));
    auto refused = (*grabber)->grab(held, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "another client holds it");
    EXPECT_FALSE((*grabber)->is_grabbed(held));

    (*other)->ungrab_all();
    EXPECT_TRUE((*grabber)->grab(held, nullptr)) << "the refused attempt left no half grab behind";
}

TEST(KeyGrabber, TheSameCombinationTwiceIsRefused) {
    auto grabber = KeyGrabber::open();
    ASSERT_TRUE(grabber);
    ASSERT_TRUE((*grabber)->grab(kStudio, nullptr));
    auto again = (*grabber)->grab(kStudio, nullptr);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "already grabbed by this program");
}

TEST(KeyGrabber, PrintScreenAloneCanBeGrabbed) {
    auto grabber = KeyGrabber::open();
    ASSERT_TRUE(grabber);
    int presses = 0;
    ASSERT_TRUE((*grabber)->grab(Combo{XK_Print, 0}, [&](bool pressed) { presses += pressed; }));
    key("Print");
    ASSERT_TRUE(pump_until([&] { return presses == 1; }));
}

}  // namespace
}  // namespace vx::platform::hotkeys
