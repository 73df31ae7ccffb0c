#include "desktop/src/teleprompter/teleprompter.hpp"

#include <future>

#include <gtest/gtest.h>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/src/teleprompter/frames.hpp"
#include "desktop/tests/store/fixture.hpp"
#include "platform/shell/fake_shell.hpp"

namespace vx::teleprompter {
namespace {

using platform::shell::FakeShell;
using vx::test::eventually;

const std::vector<app_windows::MonitorInfo> kMonitors = {
    {"screen", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
    {"1280x1024", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}},
};

std::string stored(std::string_view map) { return R"({"vestrolux_teleprompter_frames":)" + std::string(map) + "}"; }

TEST(TeleprompterFrames, PutsTheFrameUnderItsMonitorAndKeepsTheOthers) {
    struct Case {
        const char* name;
        std::string stored;
        Rect frame;
        std::optional<std::string> batch;
    };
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
    for (const auto& c : cases) EXPECT_EQ(frames_batch(c.stored, kMonitors, c.frame), c.batch) << c.name;
}

TEST(TeleprompterFrames, MeasuresInLogicalPixels) {
    EXPECT_EQ(logical_frame({.outer_position = {200, -100}, .outer_size = {1200, 600}, .scale = 2.0}),
              (Rect{100, -50, 600, 300}));
}

struct Fixture {
    Fixture() {
        app.set_event_sink(&events);
        app.states().manage<platform::shell::Shell>(shell);
        store = store::open_store(folder.path() / "store", nullptr).value();
        app.states().manage(store);
        app_windows::register_app_windows_states(app);
        register_teleprompter_states(app);
        bind_teleprompter_commands(app);
        shell->monitor_list = {{"", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, true}};
    }
    ~Fixture() {
        stop_frame_saver(app);
        app.set_event_sink(nullptr);
        store::close_store(*store);
    }
    Reply call(const std::string& name) {
        std::promise<Reply> replied;
        app.commands().dispatch(CommandCall{name, Json::object(), {}, "home"},
                                [&replied](Reply r) { replied.set_value(std::move(r)); });
        return replied.get_future().get();
    }
    std::vector<Json> open_events() {
        std::vector<Json> seen;
        for (const auto& [event, payload] : events.take())
            if (event == "teleprompter://open") seen.push_back(payload);
        return seen;
    }
    std::string saved() {
        return store::store_read_keys(*store, std::vector<std::string>{"vestrolux_teleprompter_frames"}).value();
    }

    vx::testing::TempFolder folder;
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 2};
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<store::Store> store;
    vx::testing::RecordingEvents events;
};

TEST(TeleprompterWindow, OpenAnnouncesEachTimeAndCloseWithNoneIsQuiet) {
    Fixture f;
    EXPECT_EQ(std::get<Json>(f.call("teleprompter_close")), Json(nullptr));
    EXPECT_TRUE(f.open_events().empty()) << "closing no window says nothing";
    EXPECT_EQ(std::get<Json>(f.call("teleprompter_open")), Json(nullptr));
    EXPECT_TRUE(f.shell->exists("teleprompter"));
    const auto calls = f.shell->calls().size();
    EXPECT_EQ(std::get<Json>(f.call("teleprompter_open")), Json(nullptr));
    EXPECT_EQ(f.shell->calls().size(), calls) << "an open teleprompter is left as it is";
    EXPECT_EQ(f.open_events(), (std::vector<Json>{true, true}));
    EXPECT_EQ(std::get<Json>(f.call("teleprompter_close")), Json(nullptr));
    EXPECT_FALSE(f.shell->exists("teleprompter"));
}

TEST(TeleprompterWindow, AMoveIsSavedWhenTheWindowGoesAndAtExit) {
    Fixture f;
    ASSERT_TRUE(std::holds_alternative<Json>(f.call("teleprompter_open")));
    f.shell->set_frame("teleprompter", {.outer_position = {400, 200}, .outer_size = {1200, 600}, .scale = 2.0});
    teleprompter_frame_changed(f.app);
    teleprompter_destroyed(f.app);
    const auto expected = stored(R"({"1920x1080":{"x":200.0,"y":100.0,"width":600.0,"height":300.0}})");
    EXPECT_TRUE(eventually([&] { return f.saved() == expected; })) << f.saved();
    EXPECT_EQ(f.open_events().back(), Json(false));

    f.shell->set_frame("teleprompter", {.outer_position = {600, 200}, .outer_size = {1200, 600}, .scale = 2.0});
    teleprompter_frame_changed(f.app);
    // At exit the event loop has ended and the shell answers no monitors to other threads.
    f.shell->monitor_list.clear();
    stop_frame_saver(f.app);
    EXPECT_EQ(f.saved(), stored(R"({"1920x1080":{"x":300.0,"y":100.0,"width":600.0,"height":300.0}})"))
        << "the exit step writes a frame still waiting, before the store closes";
}

}  // namespace
}  // namespace vx::teleprompter
