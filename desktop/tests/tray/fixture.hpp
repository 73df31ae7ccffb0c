/*
 * Sets up an app with a fake window shell and an event sink, then builds the tray menu on it so
 * that tests can read back what a user would see. The constructor registers the shell and the
 * window states and attaches the sink; build() must run before anything uses the menu or the icon.
 * After that, tests change state through the app and read labels, title and recorded events.
 */
#pragma once
// The tray's menu state over a recording window shell, with an icon that only keeps its title.
#include <mutex>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/tray/tray.hpp"
#include "desktop/tests/store/fixture.hpp"
#include "platform/shell/fake_shell.hpp"

namespace vx::tray::testing {

// The lock lets one thread set the title while another reads it; title() returns a copy.
class TitleIcon final : public platform::tray::TrayIcon {
public:
    void set_title(std::string title) override {
        std::lock_guard lock(mutex_);
        title_ = std::move(title);
    }
    std::string title() const override {
        std::lock_guard lock(mutex_);
        return title_;
    }

private:
    mutable std::mutex mutex_;
    std::string title_;
};

class RecordingSink final : public EventSink {
public:
    void emit(std::string_view event, std::string_view payload, std::optional<std::string_view> label) override {
        std::lock_guard lock(mutex);
        events.push_back(std::string(event) + " " + std::string(payload) + " to " +
                         (label ? std::string(*label) : std::string("all")));
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

struct Fixture {
    Fixture() {
        app.states().manage<platform::shell::Shell>(shell);
        app_windows::register_app_windows_states(app);
        app.set_event_sink(&sink);
    }
    // The sink is declared after the app and so is destroyed before it; detaching it here keeps
    // the app from holding a dangling pointer.
    ~Fixture() { app.set_event_sink(nullptr); }

    // Builds the menu; the icon made is a `TitleIcon` handed back through `icon`.
    void build() {
        TrayHooks hooks;
        hooks.quit = [this] { ++quits; };
        hooks.make_icon = [this](const platform::tray::TrayOptions& options)
            -> std::expected<std::unique_ptr<platform::tray::TrayIcon>, std::string> {
            this->options = options;
            auto made = std::make_unique<TitleIcon>();
            made->set_title(options.title);
            // Ownership goes to the caller with the return, so this plain pointer is good only as
            // long as the menu keeps its icon.
            icon = made.get();
            return made;
        };
        // A failed assertion leaves only build(), with the tray pointer still null.
        ASSERT_TRUE(build_tray_menu(app, hooks));
        tray = app.states().find<TrayMenu>();
        this->hooks = hooks;
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& entry : tray->menu().layout().entries)
            out.push_back(entry.spec.kind == platform::tray::ItemKind::separator ? "---" : entry.spec.label);
        return out;
    }

    // Must stay ahead of the logs and the app, whose initialisers use its path.
    vx::testing::TempFolder folder;
    vx::testing::LogCapture logs{folder.path()};
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 1};
    std::shared_ptr<platform::shell::FakeShell> shell = std::make_shared<platform::shell::FakeShell>();
    RecordingSink sink;
    TrayHooks hooks;
    platform::tray::TrayOptions options;
    TitleIcon* icon = nullptr;
    std::shared_ptr<TrayMenu> tray;
    int quits = 0;
};

}  // namespace vx::tray::testing
