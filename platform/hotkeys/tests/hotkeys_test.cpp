// Runs under its own Xvfb (xvfb-run, with -noreset: each case closes its connections, and a server
// resetting then would refuse the next case's). Presses come from xdotool, as a person's keys would.
// No main loop runs here: the grabber's own thread must bring every key.
#include "platform/hotkeys/hotkeys.hpp"
#include "platform/hotkeys/held_keys.hpp"

#include <X11/keysym.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/process.hpp"
#include "tests/support/wait.hpp"

namespace vx::platform::hotkeys {
namespace {

// What the handlers saw, written on the grabber's thread and read by the test's.
class Seen {
public:
    // Notes the thread's name with each event, so a test can tell where the handler ran.
    KeyHandler handler() {
        return [this](bool pressed) {
            std::lock_guard lock(mutex_);
            events_.push_back(pressed);
            thread_ = process::current_thread_name();
            changed_.notify_all();
        };
    }
    // Counts events since the last `clear`, so those that came before the wait count too. Tests
    // that expect silence pass a short limit and want false, since waiting the full ten seconds
    // would only slow them.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    }
    std::vector<bool> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::string thread() {
        std::lock_guard lock(mutex_);
        return thread_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> events_;
    std::string thread_;
};

// Returns once xdotool has exited, but the events may still be on their way to the grabber. A
// failed assertion leaves only this function, not the test that called it.
void key(const char* keys) {
    std::string command = std::string("xdotool key ") + keys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

const Combo kStudio{XK_o, kCtrl | kAlt | kSuper};

TEST(KeyGrabber, APressFiresOnceAlsoWithCapsLockOrNumLockOn) {
    auto grabber = KeyGrabber::open();
    ASSERT_TRUE(grabber) << grabber.error();
    Seen seen;
    ASSERT_TRUE((*grabber)->grab(kStudio, seen.handler()));
    EXPECT_TRUE((*grabber)->is_grabbed(kStudio));

    // One `xdotool key` is a press and a release, so two events are awaited.
    key("ctrl+alt+super+o");
    ASSERT_TRUE(seen.wait_for(2)) << "the key never arrived without a main loop";
    EXPECT_EQ(seen.events(), (std::vector<bool>{true, false}));
    EXPECT_EQ(seen.thread(), "hotkeys");

    // The lock keys are not grabbed themselves and add no events; they only change the modifier
    // state that comes with the next press.
    for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
        SCOPED_TRACE(lock);
        seen.clear();
        key(lock);
        key("ctrl+alt+super+o");
        ASSERT_TRUE(seen.wait_for(2));
        // The second stroke turns the lock off again, so the next round starts with neither lock
        // on. It comes after the wait, when both events are in.
        key(lock);
    }

    ASSERT_TRUE((*grabber)->ungrab(kStudio));
    // Clearing first matters: the two events of the last round would satisfy the wait below.
    seen.clear();
    key("ctrl+alt+super+o");
    EXPECT_FALSE(seen.wait_for(1, std::chrono::milliseconds(300)));
}

// Stopping delivery joins the listening thread but leaves the grabs with the server; giving them
// back is a separate step.
TEST(KeyGrabber, AfterDeliveryStopsAPressReachesNobodyAndTheGrabsStillGoBack) {
    auto grabber = KeyGrabber::open();
    ASSERT_TRUE(grabber);
    Seen seen;
    ASSERT_TRUE((*grabber)->grab(kStudio, seen.handler()));
    (*grabber)->stop_delivery();
    (*grabber)->stop_delivery();  // a second stop is harmless
    key("ctrl+alt+super+o");
    EXPECT_FALSE(seen.wait_for(1, std::chrono::milliseconds(300)));
    (*grabber)->ungrab_all();
    // This reads only the grabber's own table, so a second connection has to show that the server
    // let go too.
    EXPECT_FALSE((*grabber)->is_grabbed(kStudio));

    auto other = KeyGrabber::open();
    ASSERT_TRUE(other);
    // A null handler is enough where only the grab matters: delivery skips empty handlers.
    EXPECT_TRUE((*other)->grab(kStudio, nullptr)) << "the stopped grabber still held the key";
}

// Two grabbers are two connections, which the server treats as separate clients even within one
// process.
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
    // This grabber was refused before, and the same attempt must now succeed in full.
    EXPECT_TRUE((*grabber)->grab(held, nullptr)) << "the refused attempt left no half grab behind";
}

// The refusal comes from the grabber's own table before the server is asked, hence another text
// than for a foreign client.
TEST(KeyGrabber, TheSameCombinationTwiceIsRefused) {
    auto grabber = KeyGrabber::open();
    ASSERT_TRUE(grabber);
    ASSERT_TRUE((*grabber)->grab(kStudio, nullptr));
    auto again = (*grabber)->grab(kStudio, nullptr);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "already grabbed by this program");
}

// Without modifiers the grab mask is zero apart from the lock variants.
TEST(KeyGrabber, PrintScreenAloneCanBeGrabbed) {
    auto grabber = KeyGrabber::open();
    ASSERT_TRUE(grabber);
    Seen seen;
    ASSERT_TRUE((*grabber)->grab(Combo{XK_Print, 0}, seen.handler()));
    key("Print");
    ASSERT_TRUE(seen.wait_for(2));
    EXPECT_EQ(seen.events(), (std::vector<bool>{true, false}));
}

// The server's key state as xdotool leaves it; polled until it shows, since another connection made it.
bool held_becomes(HeldKeys& keys, bool wanted) {
    return test::eventually([&] { return keys.modifier_down() == wanted; }, std::chrono::seconds(5));
}

TEST(HeldKeys, EachModifierCountsWhileDownAndAPlainKeyDoesNot) {
    auto keys = open_held_keys();
    ASSERT_TRUE(keys) << keys.error();
    // `ISO_Level3_Shift` is the keysym commonly called AltGr.
    for (const char* name :
         {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Super_L", "Super_R", "ISO_Level3_Shift"}) {
        SCOPED_TRACE(name);
        // The state must be clear before each key, or a modifier left from the round before would
        // pass for this one.
        ASSERT_TRUE(held_becomes(**keys, false));
        key((std::string("keydown ") + name).c_str());
        EXPECT_TRUE(held_becomes(**keys, true));
        key((std::string("keyup ") + name).c_str());
        EXPECT_TRUE(held_becomes(**keys, false));
    }
    // The plain key does set a bit in the server's key state, but not at a modifier's keycode.
    key("keydown a");
    EXPECT_FALSE((*keys)->modifier_down());
    key("keyup a");
}

}  // namespace
}  // namespace vx::platform::hotkeys
