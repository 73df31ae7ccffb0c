/*
 * Builds the tray menu and its icon and carries out clicks on the items. The menu is filled and
 * registered in the app's states first, then the icon is made over it, and its click callback
 * passes the item's id to on_tray_menu_event. That function runs a shortcut action, opens a window
 * or link, or quits, and sets the tools' check marks from the state the action left behind. The
 * icon pointer is guarded by its own mutex, since it can be retitled or dropped separately from
 * the menu.
 */
#include "desktop/src/tray/tray.hpp"
#include "desktop/src/tray/uploads.hpp"

#include <algorithm>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/shortcuts/actions.hpp"
#include "desktop/src/shortcuts/bindings.hpp"

namespace vx::tray {
namespace {

using platform::tray::ItemKind;
using platform::tray::ItemSpec;

// Every item, made at start; the tools and their separator, the pause item and the uploads separator
// only enter the menu later.
const std::vector<ItemSpec>& item_specs() {
    // An id given here is also what a click reports and what the start entries and shortcut
    // actions refer to, so renaming one means changing those places too.
    static const std::vector<ItemSpec> items = {
        {"screen", "Capture Screen"},
        {"area", "Capture Area"},
        {"window", "Capture Window"},
        {"all", "All-in-One Capture"},
        {"record", "Start Recording"},
        {"pause", "Pause Recording"},
        {"studio", "Open Studio"},
        {"recorder", "Open Recorder"},
        {"auto_scroll", "Auto-Scroll", ItemKind::check},
        {"draw_pen", "Draw with Pen", ItemKind::check},
        {"draw_ellipse", "Draw Ellipse", ItemKind::check},
        {"draw_rect", "Draw Rectangle", ItemKind::check},
        {std::string(kToolsSeparator), "", ItemKind::separator},
        {"captures-separator", "", ItemKind::separator},
        {"windows-separator", "", ItemKind::separator},
        {"quit-separator", "", ItemKind::separator},
        {"home", "Open Vestrolux"},
        {"settings", "Settings…"},
        {"quit", "Quit Vestrolux"},
        {std::string(kUploadsSeparator), "", ItemKind::separator},
    };
    return items;
}

// The menu from top to bottom as it stands at start, before a recording or an upload adds its
// items.
constexpr std::string_view kStartEntries[] = {
    "screen", "area",   "window",   "all",      "captures-separator", "record", "windows-separator",
    "home",   "studio", "recorder", "settings", "quit-separator",     "quit",
};

constexpr std::string_view kSettingsAccelerator = "CmdOrCtrl+,";

// What the shortcuts show beside the items that carry an action.
class MenuAccelerators final : public shortcuts::TrayAccelerators {
public:
    explicit MenuAccelerators(std::shared_ptr<TrayMenu> tray) : tray_(std::move(tray)) {}
    // The tools are listed even while they are out of the menu: their items exist from the start,
    // so an accelerator can be set beforehand.
    std::vector<std::string_view> actions() const override {
        std::vector<std::string_view> ids(std::begin(kActionItems), std::end(kActionItems));
        ids.insert(ids.end(), std::begin(kToolItems), std::end(kToolItems));
        return ids;
    }
    std::expected<void, std::string> show(std::string_view action,
                                          const std::optional<std::string>& accelerator) override {
        // Action ids and menu item ids are the same strings, so no mapping is needed.
        return tray_->menu().set_accelerator(action, accelerator);
    }

private:
    // Shared ownership keeps the menu alive for as long as the shortcuts can call show.
    std::shared_ptr<TrayMenu> tray_;
};

Result<void> tray_failure(std::string text) { return std::unexpected(failure(FailureKind::io, std::move(text))); }

// Creates all items before appending any, because the menu is put together by id. The first
// failure ends the work and is returned as an io failure.
Result<void> make_menu(platform::tray::Menu& menu) {
    for (const auto& spec : item_specs())
        if (auto made = menu.create(spec); !made) return tray_failure(made.error());
    if (auto set = menu.set_accelerator("settings", std::string(kSettingsAccelerator)); !set)
        return tray_failure(set.error());
    for (auto id : kStartEntries)
        if (auto added = menu.append(id); !added) return tray_failure(added.error());
    return {};
}

void set_tool_mark(TrayMenu& tray, std::string_view id, bool on) { (void)tray.menu().set_checked(id, on); }

}  // namespace

void TrayMenu::set_icon(std::unique_ptr<platform::tray::TrayIcon> icon) {
    std::lock_guard lock(icon_mutex_);
    icon_ = std::move(icon);
}

// Returns false when there is no icon, before one is set or after drop_icon; the title is then not
// kept for a later icon.
bool TrayMenu::set_icon_title(std::string title) {
    std::lock_guard lock(icon_mutex_);
    if (!icon_) return false;
    icon_->set_title(std::move(title));
    return true;
}

void TrayMenu::drop_icon() {
    // Declared outside the locked block, so the icon is destroyed after icon_mutex_ is released
    // and its teardown does not run under the lock.
    std::unique_ptr<platform::tray::TrayIcon> icon;
    {
        std::lock_guard lock(icon_mutex_);
        icon = std::move(icon_);
    }
}

// A failure to make the icon comes after the menu is registered, so the menu stays in the states
// without an icon, and recording updates still find it.
Result<void> build_tray_menu(App& app, const TrayHooks& hooks) {
    auto menu = std::make_shared<platform::tray::Menu>();
    VX_TRY_VOID(make_menu(*menu));
    // When a menu was registered before, that one stays and gets the icon.
    app.states().manage_if_absent(std::make_shared<TrayMenu>(menu));
    // Looked up again instead of using the menu just made, because an earlier registration may
    // have won; the accelerators and the icon must work on that one.
    auto tray = app.states().find<TrayMenu>();
    app.states().manage_if_absent<shortcuts::TrayAccelerators>(std::make_shared<MenuAccelerators>(tray));

    auto icon_picture = config::window_icon();
    platform::tray::TrayOptions options;
    options.id = "vestrolux";
    options.title = std::string(kProgramTitle);
    options.icon_width = icon_picture.width;
    options.icon_height = icon_picture.height;
    options.icon_rgba = icon_picture.rgba;
    options.icon_folder = app.paths().local / "tray-icon";
    options.icon_name = "vestrolux-tray";
    options.menu = tray->shared_menu();
    // The click callback outlives this call, so it shares a copy of the hooks. The app is captured
    // by reference and has to outlive the icon.
    auto shared_hooks = std::make_shared<TrayHooks>(hooks);
    options.clicked = [&app, shared_hooks](const std::string& id) { on_tray_menu_event(app, *shared_hooks, id); };
    options.no_host = [](const std::string& reason) {
        log::get(kLogTarget)->warn("tray: the icon is not in a desktop tray: {}", reason);
    };
    // Called without a test, so make_icon must be set; open_link and quit are tested and may be
    // left empty.
    auto icon = hooks.make_icon(std::move(options));
    if (!icon) return tray_failure(icon.error());
    tray->set_icon(std::move(*icon));
    return {};
}

void open_home_or_settings(App& app, HomeOrSettings which) {
    auto [kind, label] = which == HomeOrSettings::home
                             ? std::pair{app_windows::WindowKind::home, std::string_view("home")}
                             : std::pair{app_windows::WindowKind::settings, std::string_view("settings")};
    if (auto opened = app_windows::open_app_window(app, kind, label); !opened)
        log::get(kLogTarget)->error("tray: could not open {}: {}", label, opened.error().message);
}

// The first matching branch handles the click, with the plain shortcut actions ahead of the rest.
// An id that matches nothing has no effect.
void on_tray_menu_event(App& app, const TrayHooks& hooks, std::string_view id) {
    if (std::ranges::find(kActionItems, id) != std::end(kActionItems)) return shortcuts::run_shortcut_action(app, id);
    auto tray = app.states().find<TrayMenu>();
    if (id == "auto_scroll") {
        shortcuts::run_shortcut_action(app, id);
        // The mark follows whether scrolling really runs after the action, not the click, so an
        // action that did not start it leaves the item unmarked.
        if (tray) set_tool_mark(*tray, id, shortcuts::auto_scroll_running(app));
        return;
    }
    if (id == "draw_pen" || id == "draw_ellipse" || id == "draw_rect") {
        shortcuts::run_shortcut_action(app, id);
        if (!tray) return;
        // Read after the action, which may have armed, switched or released a tool. With the pen
        // armed, a click that arms the rectangle clears the pen's mark and sets the rectangle's;
        // with no drawing tool armed, all their marks are cleared.
        auto armed = shortcuts::armed_ink_action(app);
        // The prefix test leaves the marks of tools that do not draw untouched.
        for (auto tool : kToolItems)
            if (tool.starts_with("draw_")) set_tool_mark(*tray, tool, armed == tool);
        return;
    }
    if (upload_item_id(id) == kUploadsShowItem) {
        if (auto opened = app_windows::open_app_window(app, app_windows::WindowKind::studio, "studio", "uploads=1");
            !opened)
            log::get(kLogTarget)->error("tray: could not open the uploads: {}", opened.error().message);
        return;
    }
    if (id.starts_with(kUploadOpenPrefix)) {
        auto seam = app.states().find<UploadsSeam>();
        // The link is looked up at the moment of the click. Without the uploads state, a link for
        // this id or an open_link hook, the click does nothing.
        auto link = seam ? upload_item_link(*seam, id) : std::nullopt;
        if (!link || !hooks.open_link) return;
        if (auto opened = hooks.open_link(*link); !opened)
            log::get(kLogTarget)->error("tray: could not open published video: {}", opened.error());
        return;
    }
    if (id == "home") return open_home_or_settings(app, HomeOrSettings::home);
    if (id == "settings") return open_home_or_settings(app, HomeOrSettings::settings);
    if (id == "quit" && hooks.quit) return hooks.quit();
}

// Only the icon goes: the menu stays registered, so later state changes still update its items
// while title changes are refused.
void remove_tray_icon(App& app) {
    if (auto tray = app.states().find<TrayMenu>()) tray->drop_icon();
}

}  // namespace vx::tray
