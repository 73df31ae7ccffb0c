/*
 * Checks how frames of the bubble, camera and teleprompter windows are kept between runs. A move
 * is measured in physical pixels, turned into logical ones, made into a JSON batch under the
 * window's key and written to the store by a frame saver. The first tests check the batches and
 * the conversion alone; the later ones send moves through the shell, the savers and a real store
 * in a temporary folder.
 */
#include "desktop/src/app_windows/kept_frames.hpp"

#include <gtest/gtest.h>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/app_windows/frames.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/tests/store/fixture.hpp"
#include "platform/shell/fake_shell.hpp"

namespace vx::app_windows {
namespace {

using platform::shell::FakeShell;
using vx::test::eventually;

// The second monitor goes by its size, the name given to one without a device name. It spans x
// from 1920 to 3200.
const std::vector<MonitorInfo> kMonitors = {
    {"screen", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
    {"1280x1024", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}},
};

std::string stored(std::string_view map) { return R"({"vestrolux_teleprompter_frames":)" + std::string(map) + "}"; }

TEST(KeptFrames, TeleprompterFramePutUnderItsMonitorKeepsTheOthers) {
    struct Case {
        const char* name;
        std::string stored;
        Rect frame;
        std::optional<std::string> batch;
    };
    // A bare key and value without braces, so the cases can join it with other entries or wrap it
    // alone.
    const std::string b_frame = R"("1280x1024":{"x":2000.0,"y":10.0,"width":600.0,"height":300.0})";
    const Case cases[] = {
        {"first save",
         "{}",
         {100, 50, 600, 300},
         stored(R"({"screen":{"x":100.0,"y":50.0,"width":600.0,"height":300.0}})")},
        {"another monitor's frame stays",
         stored("{" + b_frame + "}"),
         {100, 50, 600, 300},
         stored("{" + b_frame + R"(,"screen":{"x":100.0,"y":50.0,"width":600.0,"height":300.0}})")},
        {"the same monitor's frame is replaced",
         stored(R"({"screen":{"x":1,"y":1,"width":500,"height":200}})"),
         {100, 50, 600, 300},
         stored(R"({"screen":{"x":100.0,"y":50.0,"width":600.0,"height":300.0}})")},
        {"a monitor without a device name goes by its size", "{}", {2000, 10, 600, 300}, stored("{" + b_frame + "}")},
        {"an unreadable map is replaced", stored(R"("not a map")"), {2000, 10, 600, 300}, stored("{" + b_frame + "}")},
        {"a centre on no monitor is not saved", "{}", {5000, 10, 600, 300}, std::nullopt},
    };
    // The centre of the frame decides the monitor. (100, 50, 600, 300) has its centre at (400,
    // 200), on "screen"; starting at x = 2000 it is at 2300, on the second; starting at 5000 it is
    // at 5300, past both, and no batch is made. Results are compared as text, so key order and the
    // ".0" endings count.
    for (const auto& c : cases) EXPECT_EQ(teleprompter_frames_batch(c.stored, kMonitors, c.frame), c.batch) << c.name;
}

TEST(KeptFrames, BubbleAndCameraBatchesReadBackAsTheyWereWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto bubble = camera_bubble_batch({120, -40, 200, 200});
    ASSERT_TRUE(bubble);
    // The bubble keeps only its position; the 200 by 200 size is left out of the text.
    EXPECT_EQ(*bubble, R"({"vestrolux_camera_bubble":{"x":120.0,"y":-40.0}})");
    EXPECT_EQ(camera_bubble_frame(*bubble), (Point{120, -40}));
    auto camera = camera_window_batch({30, 40, 960, 604});
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera_window_frame(*camera), (Rect{30, 40, 960, 604}));
    EXPECT_FALSE(camera_bubble_batch({nan, 0, 200, 200}));
    EXPECT_FALSE(camera_window_batch({0, 0, 960, nan})) << "a frame with a number that is not finite is not kept";
}

TEST(KeptFrames, MeasuresInLogicalPixels) {
    const platform::shell::WindowFrame measured{
        .outer_position = {200, -100}, .outer_size = {1200, 600}, .inner_size = {1180, 560}, .scale = 2.0};
    EXPECT_EQ(logical_outer_frame(measured), (Rect{100, -50, 600, 300}));
    // Both frames start at the outer position and differ only in size: 1180 / 2 = 590 and 560 / 2
    // = 280 for the inner one.
    EXPECT_EQ(logical_inner_frame(measured), (Rect{100, -50, 590, 280}));
}

struct Fixture {
    Fixture() {
        app.states().manage<platform::shell::Shell>(shell);
        store = store::open_store(folder.path() / "store", nullptr).value();
        app.states().manage(store);
        register_app_windows_states(app);
        register_frame_savers(app);
        // The monitor has no name, so teleprompter frames are kept under "1920x1080".
        shell->monitor_list = {{"", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, true}};
    }
    ~Fixture() {
        // The savers write to the store, and stopping them writes what is still pending, so they
        // must end before the store is closed.
        stop_frame_savers(app);
        store::close_store(*store);
    }
    std::string saved(std::string_view key) {
        return store::store_read_keys(*store, std::vector<std::string>{std::string(key)}).value();
    }

    // Declared first because the app's paths are built from it, and so removed only after the
    // other members are gone.
    vx::testing::TempFolder folder;
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 2};
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<store::Store> store;
};

// Each kept window, moved by the person: its key holds the frame after a rest, after the window went,
// and at exit while the event loop is over (the shell then answers no monitors to other threads).
TEST(KeptFrames, EachWindowsMoveIsSavedAfterARestWhenItGoesAndAtExit) {
    struct Case {
        std::string_view label;
        std::string_view key;
        std::string first;  // saved from (400, 200) at scale 2, outer 1200×600, inner 1180×560
        std::string last;   // saved from (600, 200)
    };
    const Case cases[] = {
        {"bubble", kBubbleKey, R"({"vestrolux_camera_bubble":{"x":200.0,"y":100.0}})",
         R"({"vestrolux_camera_bubble":{"x":300.0,"y":100.0}})"},
        {"camera", kCameraKey, R"({"vestrolux_camera_window":{"x":200.0,"y":100.0,"width":590.0,"height":280.0}})",
         R"({"vestrolux_camera_window":{"x":300.0,"y":100.0,"width":590.0,"height":280.0}})"},
        {"teleprompter", kTeleprompterKey,
         stored(R"({"1920x1080":{"x":200.0,"y":100.0,"width":600.0,"height":300.0}})"),
         stored(R"({"1920x1080":{"x":300.0,"y":100.0,"width":600.0,"height":300.0}})")},
    };
    for (const auto& c : cases) {
        // Each window gets its own store, so no earlier case can supply the expected value.
        Fixture f;
        // The new frame must be in the shell before the change is announced. Positions are
        // physical at scale 2, so 400 is saved as 200.
        auto move_to = [&](double x) {
            f.shell->set_frame(
                c.label,
                {.outer_position = {x, 200}, .outer_size = {1200, 600}, .inner_size = {1180, 560}, .scale = 2.0});
            window_frame_changed(f.app, c.label);
        };
        move_to(400);
        EXPECT_TRUE(eventually([&] { return f.saved(c.key) == c.first; })) << c.label << ": " << f.saved(c.key);
        // Two moves and a close without a rest between them: only the second position, 600 / 2 =
        // 300, is expected in the store.
        move_to(500);
        move_to(600);
        window_frame_gone(f.app, c.label);
        EXPECT_TRUE(eventually([&] { return f.saved(c.key) == c.last; })) << c.label << ": " << f.saved(c.key);

        move_to(400);
        // With the monitor list empty, the teleprompter's frame can still be filed under
        // "1920x1080" only if the monitors were read before the exit step.
        f.shell->monitor_list.clear();
        stop_frame_savers(f.app);
        // The store held the frame from x = 600 before this, so finding the first one again proves
        // a fresh write. Stopping waits for that write, so no polling is needed.
        EXPECT_EQ(f.saved(c.key), c.first) << c.label << ": the exit step writes a frame still waiting";
    }
}

TEST(KeptFrames, OtherWindowsMovesKeepNothing) {
    Fixture f;
    f.shell->set_frame("home", {.outer_position = {400, 200}, .outer_size = {800, 600}, .scale = 1.0});
    window_frame_changed(f.app, "home");
    window_frame_gone(f.app, "home");
    // Stopping first forces out any frame still waiting, so an empty "{}" for each key means
    // nothing was kept, not that it was read too early.
    stop_frame_savers(f.app);
    for (auto key : {kBubbleKey, kCameraKey, kTeleprompterKey}) EXPECT_EQ(f.saved(key), "{}") << key;
}

}  // namespace
}  // namespace vx::app_windows
