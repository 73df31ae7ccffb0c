/*
 * Builds the tray menu through a shared fixture and checks what it holds, how a failed build is
 * reported and what a chosen menu id does. Results are read back from the fixture: the labels of
 * the menu, the icon and the options it was made with, the windows the shell opened and the log.
 * The menu has to be built before an event is sent. The event table takes a new fixture for each
 * row, so a window opened by one row cannot satisfy the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/src/shortcuts/bindings.hpp"
#include "desktop/tests/tray/fixture.hpp"

namespace vx::tray {
namespace {

using testing::Fixture;
using ::testing::HasSubstr;

TEST(BuildTrayMenu, ShowsTheThirteenStartEntriesUnderTheProgramsTitle) {
    Fixture f;
    f.build();
    EXPECT_EQ(f.labels(),
              (std::vector<std::string>{"Capture Screen", "Capture Area", "Capture Window", "All-in-One Capture", "---",
                                        "Start Recording", "---", "Open Vestrolux", "Open Studio", "Open Recorder",
                                        "Settings…", "---", "Quit Vestrolux"}));
    EXPECT_EQ(f.tray->menu().item("settings")->shortcut, (std::vector<std::string>{"Control", "comma"}));
    EXPECT_EQ(f.icon->title(), "Vestrolux");
    EXPECT_EQ(f.options.icon_width, 32u);
    EXPECT_EQ(f.options.icon_height, 32u);
    EXPECT_EQ(f.options.icon_rgba.size(), 32u * 32u * 4u);
    // These five are missing from the label list checked above, yet the menu finds them by id. The
    // ASSERT in the loop stops the test before an item that was not found is dereferenced.
    for (auto id : {"pause", "auto_scroll", "draw_pen", "draw_ellipse", "draw_rect"}) {
        SCOPED_TRACE(id);
        auto item = f.tray->menu().item(id);
        ASSERT_TRUE(item) << "made, though not in the menu yet";
        EXPECT_TRUE(item->spec.enabled);
        EXPECT_FALSE(item->spec.checked);
    }

    // The shortcuts show their bindings beside the items that carry an action.
    auto accelerators = f.app.states().find<shortcuts::TrayAccelerators>();
    ASSERT_TRUE(accelerators);
    EXPECT_EQ(accelerators->actions().size(), 12u);
    // The binding is translated to the tray's own key names: Ctrl becomes Control, Cmd becomes
    // Super and KeyO becomes a plain o.
    ASSERT_TRUE(accelerators->show("studio", "Ctrl+Alt+Cmd+KeyO"));
    EXPECT_EQ(f.tray->menu().item("studio")->shortcut, (std::vector<std::string>{"Control", "Alt", "Super", "o"}));
    ASSERT_TRUE(accelerators->show("studio", std::nullopt));
    EXPECT_TRUE(f.tray->menu().item("studio")->shortcut.empty());
}

TEST(BuildTrayMenu, AnIconThatCannotBeMadeFailsTheStepAndASecondBuildKeepsTheFirstMenu) {
    Fixture f;
    f.build();
    // Kept so that the last check can compare the pointer itself: the failed build must leave this
    // very menu registered, not an equal one.
    auto first = f.tray;
    TrayHooks failing;
    failing.make_icon = [](const platform::tray::TrayOptions&)
        -> std::expected<std::unique_ptr<platform::tray::TrayIcon>, std::string> {
        return std::unexpected("disk full");
    };
    auto built = build_tray_menu(f.app, failing);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, "disk full");
    EXPECT_EQ(f.app.states().find<TrayMenu>(), first);
}

TEST(OnTrayMenuEvent, EachItemOpensItsPlaceOrRunsItsAction) {
    struct Case {
        std::string_view id;
        std::optional<std::string> window;  // label built, and the address it got
        std::string address;
        int quits;
    };
    // Ids are matched exactly, so "Home" opens nothing although "home" does. The screen and record
    // rows share the worker window and differ in the query.
    const Case cases[] = {
        {"home", "home", "/windows/home.html", 0},
        {"settings", "settings", "/windows/settings.html", 0},
        {"studio", "studio", "/index.html", 0},
        {"screen", "worker", "/windows/worker.html?action=screen", 0},
        {"record", "worker", "/windows/worker.html?action=record", 0},
        {"quit", std::nullopt, "", 1},
        {"item-3", std::nullopt, "", 0},
        {"Home", std::nullopt, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Fixture f;
        f.build();
        on_tray_menu_event(f.app, f.hooks, c.id);
        EXPECT_EQ(f.quits, c.quits);
        auto labels = f.shell->labels();
        // Rows without a window end here, because the lines below dereference the optional.
        if (!c.window) {
            EXPECT_TRUE(labels.empty());
            continue;
        }
        ASSERT_EQ(labels, std::vector<std::string>{*c.window});
        EXPECT_EQ(f.shell->window(*c.window)->spec.address, c.address);
    }
}

TEST(OnTrayMenuEvent, AWindowThatCannotOpenIsLogged) {
    Fixture f;
    f.build();
    // Set once the tray is up, so that the failure is met by the window the event tries to open.
    f.shell->failing = "build";
    on_tray_menu_event(f.app, f.hooks, "settings");
    EXPECT_THAT(f.logs.lines(), HasSubstr("[ERROR] tray: could not open settings: "));
}

}  // namespace
}  // namespace vx::tray
