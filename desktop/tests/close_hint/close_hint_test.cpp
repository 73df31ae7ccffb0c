#include "desktop/src/close_hint/close_hint.hpp"

#include <gtest/gtest.h>

#include "desktop/src/notify/center.hpp"
#include "desktop/tests/store/fixture.hpp"
#include "platform/shell/fake_shell.hpp"

namespace vx::close_hint {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    // `showable`: whether the desktop can show a notice at all.
    explicit Fixture(bool showable = true) {
        notify::NoticeHooks hooks;
        hooks.fallback = [this, showable](const std::string& title, const std::string& body) -> Result<void> {
            if (!showable) return std::unexpected(failure(FailureKind::unsupported, "no notification service"));
            std::lock_guard lock(mutex);
            posted.emplace_back(title, body);
            return {};
        };
        auto center = std::make_shared<notify::NoticeCenter>(std::move(hooks));
        center->set_identity(nullptr, "");
        app.states().manage(center);
        app.states().manage<platform::shell::Shell>(shell);
        store = store::open_store(folder.path() / "store", nullptr).value();
        app.states().manage(store);
    }
    ~Fixture() { store::close_store(*store); }
    std::size_t posted_count() {
        std::lock_guard lock(mutex);
        return posted.size();
    }

    vx::testing::TempFolder folder;
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 2};
    std::shared_ptr<platform::shell::FakeShell> shell = std::make_shared<platform::shell::FakeShell>();
    std::shared_ptr<store::Store> store;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> posted;
};

TEST(CloseHint, TheLastMainWindowClosingPostsOneSilentNoticeOnce) {
    Fixture f;
    show_close_hint(f.app, false, 0ms);
    ASSERT_EQ(f.posted.size(), 1u);
    EXPECT_EQ(f.posted[0].first, "Still in the tray");
    EXPECT_EQ(f.posted[0].second,
              "Vestrolux keeps your shortcuts working. To quit, choose Quit in its menu in the system tray.");
    EXPECT_EQ(store::store_read_keys(*f.store, std::vector<std::string>{"vestrolux_cmd_q_explained"}).value(),
              R"({"vestrolux_cmd_q_explained":true})");
    show_close_hint(f.app, false, 0ms);
    EXPECT_EQ(f.posted.size(), 1u) << "never again";
}

TEST(CloseHint, NoNoticeOnQuitWhileAMainWindowIsLeftOrOnceTheKeyIsThere) {
    {
        Fixture f;
        show_close_hint(f.app, true, 0ms);
        EXPECT_EQ(f.posted.size(), 0u);
        EXPECT_FALSE(close_hint_shown(*f.store));
    }
    {
        Fixture f;
        ASSERT_TRUE(f.shell->build(platform::shell::WindowSpec{.label = "about"}));
        show_close_hint(f.app, false, 0ms);
        EXPECT_EQ(f.posted.size(), 0u);
    }
    {
        Fixture f;
        ASSERT_TRUE(store::store_apply_values(*f.store, R"({"vestrolux_cmd_q_explained":null})"));
        show_close_hint(f.app, false, 0ms);
        EXPECT_EQ(f.posted.size(), 0u) << "any value counts as shown";
    }
}

TEST(CloseHint, AHintThatCouldNotBeShownStaysUnseen) {
    Fixture f(false);
    show_close_hint(f.app, false, 0ms);
    EXPECT_EQ(f.posted.size(), 0u);
    EXPECT_FALSE(close_hint_shown(*f.store)) << "it is tried again the next time";
}

TEST(CloseHint, OnlyMainWindowsStartIt) {
    Fixture f;
    on_window_destroyed(f.app, "worker", false);
    on_window_destroyed(f.app, "tray", false);
    on_window_destroyed(f.app, "home", false);
    EXPECT_TRUE(vx::testing::eventually([&] { return f.posted_count() == 1; }));
}

}  // namespace
}  // namespace vx::close_hint
