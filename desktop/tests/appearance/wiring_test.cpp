// The appearance rules joined to the shell and the store: what a new window gets, and what writes of
// the theme and the accent choice do to the open windows, over a recording shell and a real store.
#include "desktop/src/appearance/wiring.hpp"

#include <future>

#include <gtest/gtest.h>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/store/commands.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/shell/fake_shell.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::appearance {
namespace {

using namespace std::chrono_literals;
using app_windows::WindowKind;

// The same colour as `#3584e4`, the form a window's spec carries: 0x35 is 53, 0x84 is 132 and 0xe4
// is 228.
constexpr Rgba kDesktopAccent{53, 132, 228};

// Joins a real App and a real store to a FakeShell that records each call as a line of text. Tests
// write settings with set(), open windows, and then compare the recorded lines.
class WiringTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last, after the app and the store that keep their
    // files in it.
    vx::test::TempFolder temp{"vx-appearance-wiring"};
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 2};
    std::shared_ptr<platform::shell::FakeShell> shell = std::make_shared<platform::shell::FakeShell>();
    std::shared_ptr<store::Store> store;
    std::shared_ptr<AccentState> accent =
        std::make_shared<AccentState>([]() -> std::expected<Rgba, std::string> { return kDesktopAccent; });

    // The store is opened and registered before its commands are bound, and the desktop colour is
    // read at the end so that each test starts with it cached. setup_appearance is left to the
    // tests, because some must write a choice before it runs.
    WiringTest() {
        shell->monitor_list = {{"DP-1", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, true}};
        app.states().manage<platform::shell::Shell>(shell);
        app.states().manage(accent);
        app_windows::register_app_windows_states(app);
        follow_new_windows(app);
        store = store::open_store(temp.path() / "store", nullptr).value();
        app.states().manage<store::Store>(store);
        store::bind_store_commands(app);
        accent->refresh_system_accent();
    }
    // The destructor body runs before the members go, so the store is closed while its folder
    // still exists.
    ~WiringTest() override { store::close_store(*store); }

    // Writes through the store_set command, as a page would, and waits for the reply so that the
    // effects can be checked afterwards. A failed ASSERT here ends only this helper, not the test
    // that called it.
    void set(std::string body) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch(CommandCall{"store_set", RawBytes{std::move(body)}, {}, "settings"},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
        ASSERT_TRUE(std::holds_alternative<Json>(reply.get()));
    }

    // Compares only the start of each line: `background` finds `background home ...` but not
    // `webview-background home ...`.
    std::vector<std::string> calls_starting(std::string_view word) {
        std::vector<std::string> found;
        for (auto& call : shell->calls()) {
            if (call.starts_with(word)) found.push_back(call);
        }
        return found;
    }
};

TEST_F(WiringTest, NewWindowStartsWithTheAccentOfItsCreationAndTheStoredTheme) {
    set(R"({"vestrolux_theme":"dark"})");
    ASSERT_TRUE(setup_appearance(app));
    ASSERT_TRUE(app_windows::open_app_window(app, WindowKind::home, "home"));
    ASSERT_TRUE(app_windows::open_app_window(app, WindowKind::panel, "panel"));

    auto home = shell->window("home");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->spec.accent, "#3584e4");
    // The accent is already part of the window's spec as its only init script, so the page does
    // not depend on a later evaluate for its first colour.
    ASSERT_EQ(home->spec.init_scripts.size(), 1u);
    EXPECT_EQ(home->spec.init_scripts.front(), accent_script(kDesktopAccent));
    // A single line is expected although two windows were opened: panel is not a main window and
    // gets neither theme nor background.
    EXPECT_EQ(calls_starting("theme"), std::vector<std::string>{"theme home dark"});
    EXPECT_EQ(calls_starting("background"), std::vector<std::string>{"background home 32 32 32 255"});
    EXPECT_EQ(calls_starting("webview-background"), std::vector<std::string>{"webview-background home 32 32 32 255"});
}

TEST_F(WiringTest, ThemeWriteReachesOpenMainWindowsOnly) {
    ASSERT_TRUE(setup_appearance(app));
    for (auto [kind, label] :
         {std::pair{WindowKind::studio, "studio"}, {WindowKind::camera, "camera"}, {WindowKind::panel, "panel"}}) {
        ASSERT_TRUE(app_windows::open_app_window(app, kind, label));
    }
    // Opening the windows already produced theme calls. They are counted here and skipped below,
    // so that only those caused by the write are compared.
    auto before = calls_starting("theme").size();
    set(R"({"vestrolux_theme":"light"})");
    auto themed = calls_starting("theme");
    EXPECT_EQ(std::vector<std::string>(themed.begin() + static_cast<long>(before), themed.end()),
              (std::vector<std::string>{"theme studio light", "theme camera light"}));
}

TEST_F(WiringTest, FollowChoiceIsReadAtSetupAndItsWritesReachEveryPage) {
    set(R"({"vestrolux_follow_system_accent":false})");
    ASSERT_TRUE(setup_appearance(app));
    EXPECT_EQ(current_accent(app), default_accent);
    ASSERT_TRUE(app_windows::open_app_window(app, WindowKind::home, "home"));
    ASSERT_TRUE(app_windows::open_app_window(app, WindowKind::agent, "agent"));
    // The hex form of default_accent, 0 122 255. The desktop colour is cached but not used while
    // following is off.
    EXPECT_EQ(shell->window("agent")->spec.accent, "#007aff");

    set(R"({"vestrolux_follow_system_accent":true})");
    auto runs = calls_starting("evaluate");
    auto script = accent_script(kDesktopAccent);
    // The scripts run in label order, agent before home, although home was opened first. Agent is
    // not a main window but still gets the accent, unlike the theme.
    EXPECT_EQ(runs, (std::vector<std::string>{"evaluate agent " + script, "evaluate home " + script}));

    // The same choice again changes no colour and runs nothing.
    set(R"({"vestrolux_follow_system_accent":true})");
    EXPECT_EQ(calls_starting("evaluate").size(), runs.size());
}

TEST_F(WiringTest, FinishedPageLoadGetsTheCurrentColour) {
    ASSERT_TRUE(setup_appearance(app));
    ASSERT_TRUE(app_windows::open_app_window(app, WindowKind::settings, "settings"));
    on_page_loaded(app, "settings");
    // Exactly one script: opening the window ran none, and on_page_loaded adds this one.
    EXPECT_EQ(calls_starting("evaluate"),
              std::vector<std::string>{"evaluate settings " + accent_script(kDesktopAccent)});
}

}  // namespace
}  // namespace vx::appearance
