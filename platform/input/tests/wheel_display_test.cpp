// On an X server of its own: our XTest clicks reach the window under the pointer and are never taken
// for the person's; the person's own presses (XTest from another client, as xdotool sends them) are.
#include <gtest/gtest.h>
// Xlib after gtest: its macros (None, Bool) clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/input/wheel.hpp"
#include "tests/support/wait.hpp"

namespace vx::platform::input {
namespace {

using test::eventually;

// A plain window that counts the wheel clicks it receives.
class ClickWindow {
public:
    ClickWindow() : display_(XOpenDisplay(nullptr)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 100, 400, 300, 0, 0, 0xffffff);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(display_, window_, CWOverrideRedirect, &attributes);
        XSelectInput(display_, window_, ButtonPressMask | ButtonReleaseMask | ExposureMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~ClickWindow() { XCloseDisplay(display_); }
    std::uint32_t id() const { return static_cast<std::uint32_t>(window_); }
    // Buttons of the presses received so far.
    std::vector<unsigned> presses() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ButtonPress) presses_.push_back(event.xbutton.button);
        }
        return presses_;
    }

private:
    Display* display_;
    Window window_ = 0;
    std::vector<unsigned> presses_;
};

struct Heard {
    std::mutex mutex;
    std::vector<std::pair<MouseAct, std::uint32_t>> acts;
    std::size_t size() {
        std::lock_guard lock(mutex);
        return acts.size();
    }
};

TEST(WheelOnDisplay, OwnClicksReachThePageAndOnlyThePersonsStopTheWatcher) {
    ClickWindow page;
    auto wheel = Wheel::open();
    ASSERT_TRUE(wheel) << wheel.error().message;
    ASSERT_TRUE((*wheel)->move_pointer({300, 250}));
    EXPECT_EQ((*wheel)->pointer(), (PhysicalPoint{300, 250}));

    auto heard = std::make_shared<Heard>();
    auto watch = MouseWatch::start("scroll-test-watch", [heard](MouseAct act, std::uint32_t button) {
        std::lock_guard lock(heard->mutex);
        heard->acts.emplace_back(act, button);
    });
    ASSERT_TRUE(watch) << watch.error().message;
    // A second watcher in the process (the capture's wheel meter beside Auto-Scroll's guard) must not
    // take our clicks for the person's once the first has recognised them.
    auto second_heard = std::make_shared<Heard>();
    auto second = MouseWatch::start("scroll-test-2", [second_heard](MouseAct act, std::uint32_t button) {
        std::lock_guard lock(second_heard->mutex);
        second_heard->acts.emplace_back(act, button);
    });
    ASSERT_TRUE(second);

    reset_refused_wheels();
    EXPECT_EQ((*wheel)->send_wheel(3 * 120 + 50), 3U);  // the remainder is cut
    EXPECT_EQ((*wheel)->send_wheel(-120), 1U);
    ASSERT_TRUE(eventually([&] { return page.presses().size() == 4; })) << page.presses().size();
    EXPECT_EQ(page.presses(), (std::vector<unsigned>{5, 5, 5, 4}));
    EXPECT_EQ(refused_wheels(), 0U);

    // Another client's XTest press and wheel: the person's (xdotool injects the same way).
    Display* person = XOpenDisplay(nullptr);
    XTestFakeButtonEvent(person, 1, True, CurrentTime);
    XTestFakeButtonEvent(person, 1, False, CurrentTime);
    XTestFakeButtonEvent(person, 5, True, CurrentTime);
    XTestFakeButtonEvent(person, 5, False, CurrentTime);
    XSync(person, False);
    ASSERT_TRUE(eventually([&] { return heard->size() == 2 && second_heard->size() == 2; }))
        << heard->size() << " and " << second_heard->size();
    {
        std::lock_guard lock(heard->mutex);
        EXPECT_EQ(heard->acts[0], std::make_pair(MouseAct::down, 1U));
        EXPECT_EQ(heard->acts[1], std::make_pair(MouseAct::wheel, 5U));
    }
    XCloseDisplay(person);
    ASSERT_TRUE(eventually([&] { return page.presses().size() == 6; }));  // they reach the page as well

    // Sent to the window itself: it arrives wherever the pointer is, and no raw event is made at all.
    ASSERT_TRUE((*wheel)->move_pointer({5, 5}));
    EXPECT_TRUE((*wheel)->post_wheel(page.id(), 240, {300, 250}));
    ASSERT_TRUE(eventually([&] { return page.presses().size() == 8; })) << page.presses().size();
    EXPECT_EQ(page.presses().back(), 5U);
    // The person clicks once more: the server hands raw events over in order, so a raw event the post
    // had made would be heard before this click.
    person = XOpenDisplay(nullptr);
    XTestFakeButtonEvent(person, 1, True, CurrentTime);
    XTestFakeButtonEvent(person, 1, False, CurrentTime);
    XSync(person, False);
    ASSERT_TRUE(eventually([&] { return heard->size() >= 3; })) << heard->size();
    {
        std::lock_guard lock(heard->mutex);
        EXPECT_EQ(heard->acts.size(), 3U);
        EXPECT_EQ(heard->acts.back(), std::make_pair(MouseAct::down, 1U));
    }
    XCloseDisplay(person);

    // Stopping joins the watcher.
    watch->reset();
}

TEST(WheelOnDisplay, AGlideAtThePointerWaitsWhileThePointerIsAway) {
    ClickWindow page;
    auto wheel = Wheel::open();
    ASSERT_TRUE(wheel);
    ASSERT_TRUE((*wheel)->move_pointer({5, 5}));
    auto cells = std::make_shared<GlideCells>();
    cells->rate = 1.2;
    std::thread glide(run_glide, GlideParams{cells, {100, 100, 400, 300}, 600, 1.0, true, 0});
    ASSERT_TRUE(eventually([&] { return cells->away.load(); }));
    EXPECT_EQ(cells->sent.load(), 0);
    ASSERT_TRUE((*wheel)->move_pointer({300, 250}));
    ASSERT_TRUE(eventually([&] { return cells->sent.load() >= 360; }));
    EXPECT_FALSE(cells->away.load());
    EXPECT_EQ(cells->sent.load() % 120, 0);
    ASSERT_TRUE(eventually([&] { return cells->steady.load(); }));
    cells->stop_requested = true;
    glide.join();
    ASSERT_TRUE(eventually([&] { return page.presses().size() * 120 == static_cast<std::size_t>(cells->sent.load()); }))
        << page.presses().size() << " clicks for " << cells->sent.load() << " units";
}

}  // namespace
}  // namespace vx::platform::input
