// Auto-Scroll of a recording on an X server of its own: it waits while a modifier key is down, then
// clicks the wheel under the pointer in whole clicks until the person clicks.
#include <gtest/gtest.h>
// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/src/scroll/autoscroll.hpp"
#include "platform/input/wheel.hpp"
#include "platform/x11/x11.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::scroll {
namespace {

class ClickWindow {
public:
    ClickWindow() : connection_(XOpenDisplay(nullptr)), display_(connection_.get()) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, 0, 0xffffff);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(display_, window_, CWOverrideRedirect, &attributes);
        XSelectInput(display_, window_, ButtonPressMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    std::size_t wheel_clicks() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ButtonPress && event.xbutton.button == 5) ++clicks_;
        }
        return clicks_;
    }

private:
    platform::x11::Connection connection_;
    Display* display_;
    Window window_ = 0;
    std::size_t clicks_ = 0;
};

// The run's clock: the steady clock, except that while `holding` each look at it is a second later
// than the one before, so a few steps of the run stand for a key held a long time.
struct HoldingClock {
    std::atomic<bool> holding{true};
    std::atomic<int> held_looks{0};
    std::atomic<std::int64_t> ahead_s{0};
    std::chrono::steady_clock::time_point now() {
        if (holding) {
            ++held_looks;
            ++ahead_s;
        }
        return std::chrono::steady_clock::now() + std::chrono::seconds(ahead_s.load());
    }
};

TEST(AutoScrollRun, WaitsForTheKeysScrollsInWholeClicksAndStopsAtThePersonsClick) {
    test::TempFolder folder{"vx-autoscroll-live"};
    test::LogCapture logs{folder.path()};
    ClickWindow page;
    auto wheel = platform::input::Wheel::open();
    ASSERT_TRUE(wheel);
    ASSERT_TRUE((*wheel)->move_pointer({200, 150}));
    const platform::x11::Connection keyboard(XOpenDisplay(nullptr));
    Display* person = keyboard.get();
    const KeyCode shift = XKeysymToKeycode(person, XK_Shift_L);
    XTestFakeKeyEvent(person, shift, True, CurrentTime);
    XSync(person, False);

    std::vector<bool> checks;
    int releases = 0;
    std::thread run;
    HoldingClock clock;
    auto state = std::make_shared<AutoScroll>(AutoScrollLinks{
        .recording_running = [] { return true; },
        .capture_prefs = [] { return std::optional<std::string>(R"({"autoScrollSpeed":"fast"})"); },
        .hold_escape = [] {},
        .release_escape = [&] { ++releases; },
        .tray_check = [&](bool on) { checks.push_back(on); },
        .start_thread =
            [&](std::function<void()> body) {
                run = std::thread(std::move(body));
                return true;
            },
        .now = [&clock] { return clock.now(); },
    });
    start_auto_scroll(state, HoldMode::toggle);
    // Shift held: nothing is sent, however long it stays down (half a minute on the run's clock).
    ASSERT_TRUE(test::eventually([&] { return clock.held_looks.load() > 30; }));
    XSync(person, False);
    EXPECT_EQ(page.wheel_clicks(), 0U);
    clock.holding = false;
    XTestFakeKeyEvent(person, shift, False, CurrentTime);
    XSync(person, False);
    ASSERT_TRUE(test::eventually([&] { return page.wheel_clicks() >= 3; }));

    // The person's click (another client's XTest click) stops it; our own clicks never did.
    XTestFakeButtonEvent(person, 1, True, CurrentTime);
    XTestFakeButtonEvent(person, 1, False, CurrentTime);
    XSync(person, False);
    run.join();
    EXPECT_FALSE(state->current);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(checks, (std::vector<bool>{true, false}));
    const std::string text = logs.text();
    const auto at = text.find("auto-scroll: off after ");
    ASSERT_NE(at, std::string::npos) << text;
    const auto units = std::stoll(text.substr(text.find(", ", at) + 2));
    EXPECT_EQ(units % 120, 0);
    ASSERT_TRUE(test::eventually([&] { return page.wheel_clicks() * 120 == static_cast<std::size_t>(units); }))
        << page.wheel_clicks() << " clicks for " << units << " units";
}

TEST(AutoScrollRun, AStopDuringTheKeyWaitSendsNothing) {
    test::TempFolder folder{"vx-autoscroll-live"};
    test::LogCapture logs{folder.path()};
    const platform::x11::Connection keyboard(XOpenDisplay(nullptr));
    Display* person = keyboard.get();
    const KeyCode ctrl = XKeysymToKeycode(person, XK_Control_L);
    XTestFakeKeyEvent(person, ctrl, True, CurrentTime);
    XSync(person, False);
    std::thread run;
    auto state = std::make_shared<AutoScroll>(AutoScrollLinks{
        .recording_running = [] { return true; },
        .start_thread =
            [&](std::function<void()> body) {
                run = std::thread(std::move(body));
                return true;
            },
    });
    start_auto_scroll(state, HoldMode::toggle);
    stop_auto_scroll(*state);
    run.join();
    XTestFakeKeyEvent(person, ctrl, False, CurrentTime);
    XSync(person, False);
    EXPECT_EQ(logs.text().find("auto-scroll: off after"), std::string::npos);
    EXPECT_FALSE(state->current);
}

}  // namespace
}  // namespace vx::scroll
