#pragma once
// The program's icon in the desktop's tray: a StatusNotifierItem on the session bus whose menu is
// exported as com.canonical.dbusmenu, registered with the org.kde.StatusNotifierWatcher. While no
// watcher is on the bus (a desktop without such a tray), a GtkStatusIcon in the X system tray stands
// in and shows the same menu; when a watcher comes, the item registers with it and the stand-in goes.
//
// Threads: `create` and the destructor run on the main (GTK) thread, where menu clicks and the
// host's calls arrive. `set_title` and every change of the menu may come from any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tray/menu.hpp"

namespace vx::platform::tray {

struct TrayOptions {
    std::string id;     // the item's Id, stable across runs
    std::string title;  // what hosts show as its name and tooltip
    // The picture: RGBA rows from the top. Written as `<icon_name>.png` into `icon_folder`, a private
    // icon-theme folder the item names; hosts that read pixels get them too.
    std::uint32_t icon_width = 0;
    std::uint32_t icon_height = 0;
    std::string_view icon_rgba;
    std::filesystem::path icon_folder;
    std::string icon_name;
    std::shared_ptr<Menu> menu;
    // A click on a menu item, by its id, on the main thread.
    std::function<void(const std::string& id)> clicked;
    // Why the icon is not in a StatusNotifierItem host now (no bus, no watcher), on the main thread.
    std::function<void(const std::string& reason)> no_host;
};

class TrayIcon {
public:
    // Fails when the icon's picture cannot be written; a missing bus or watcher is not a failure.
    static std::expected<std::unique_ptr<TrayIcon>, std::string> create(TrayOptions options);
    virtual ~TrayIcon() = default;
    virtual void set_title(std::string title) = 0;
    virtual std::string title() const = 0;
};

}  // namespace vx::platform::tray
