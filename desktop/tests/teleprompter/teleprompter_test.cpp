/*
 * Drives the teleprompter's open and close commands through the app's dispatcher, against a fake
 * shell that records calls. The fixture wires the states, the commands and the event sink; each
 * test then sends a command, waits for its reply and looks at the shell and at the recorded
 * events. The window's end is played by hand with teleprompter_destroyed.
 */
#include "desktop/src/teleprompter/teleprompter.hpp"

#include <future>

#include <gtest/gtest.h>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/tests/store/fixture.hpp"
#include "platform/shell/fake_shell.hpp"

namespace vx::teleprompter {
namespace {

using platform::shell::FakeShell;

struct Fixture {
    Fixture() {
        app.set_event_sink(&events);
        app.states().manage<platform::shell::Shell>(shell);
        store = store::open_store(folder.path() / "store", nullptr).value();
        app.states().manage(store);
        app_windows::register_app_windows_states(app);
        bind_teleprompter_commands(app);
        shell->monitor_list = {{"", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, true}};
    }
    // The sink is taken off first: events is declared after app, so it is destroyed while app
    // still exists.
    ~Fixture() {
        app.set_event_sink(nullptr);
        store::close_store(*store);
    }
    Reply call(const std::string& name) {
        std::promise<Reply> replied;
        app.commands().dispatch(CommandCall{name, Json::object(), {}, "home"},
                                [&replied](Reply r) { replied.set_value(std::move(r)); });
        // Waiting here keeps the promise alive until the reply callback, which holds it by
        // reference, has run.
        return replied.get_future().get();
    }
    // Taking empties the recorder, so each call returns only what was sent since the last one.
    std::vector<Json> open_events() {
        std::vector<Json> seen;
        for (const auto& [event, payload] : events.take())
            if (event == "teleprompter://open") seen.push_back(payload);
        return seen;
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
    // The close command itself sends no event; the single false below follows from
    // teleprompter_destroyed.
    EXPECT_EQ(std::get<Json>(f.call("teleprompter_close")), Json(nullptr));
    EXPECT_FALSE(f.shell->exists("teleprompter"));
    teleprompter_destroyed(f.app);
    EXPECT_EQ(f.open_events(), (std::vector<Json>{false})) << "the window's end tells the pages";
}

}  // namespace
}  // namespace vx::teleprompter
