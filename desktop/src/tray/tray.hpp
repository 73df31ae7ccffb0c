#pragma once
// The tray icon and its menu: the person's way back to the program while no window is open. The menu
// offers the captures, recording, the main windows, Settings and Quit; during a recording also Pause
// and the recording tools. `TrayMenu` is the managed state through which other code reaches it.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/core/app.hpp"
#include "platform/launch/launch.hpp"
#include "platform/tray/menu.hpp"
#include "platform/tray/tray.hpp"

namespace vx::tray {

inline constexpr std::string_view kLogTarget = "vestrolux_lib::tray";
inline constexpr std::string_view kProgramTitle = "Vestrolux";

enum class TrayRecordingState : std::uint8_t { idle = 0, recording = 1, paused = 2, saving = 3 };

// Item ids of the menu.
inline constexpr std::string_view kRecordItem = "record";
inline constexpr std::string_view kPauseItem = "pause";
inline constexpr std::string_view kToolsSeparator = "tools-separator";
inline constexpr std::string_view kUploadsSeparator = "uploads-separator";
// Items that carry a shortcut action, in menu order: the action list, then the tool list (check items).
inline constexpr std::string_view kActionItems[] = {"screen", "area",  "window", "all",
                                                    "record", "pause", "studio", "recorder"};
inline constexpr std::string_view kToolItems[] = {"auto_scroll", "draw_pen", "draw_ellipse", "draw_rect"};

// Managed state, registered once when the menu is built.
class TrayMenu {
public:
    explicit TrayMenu(std::shared_ptr<platform::tray::Menu> menu) : menu_(std::move(menu)) {}

    platform::tray::Menu& menu() const { return *menu_; }
    std::shared_ptr<platform::tray::Menu> shared_menu() const { return menu_; }

    // The icon, once shown; its title is the tooltip hosts show. Never waits for the main thread.
    void set_icon(std::unique_ptr<platform::tray::TrayIcon> icon);
    // False when there is no icon.
    bool set_icon_title(std::string title);
    // At exit, on the main thread: the icon leaves the desktop's tray.
    void drop_icon();

    // The tooltip state. Held only while these are read or written, never across a call elsewhere.
    std::mutex tooltip_mutex;
    std::optional<std::string> upload_text;                      // under tooltip_mutex
    TrayRecordingState recording_state = TrayRecordingState::idle;  // under tooltip_mutex

    // The uploads section: held for a whole rebuild, so two job lists never interleave their items.
    std::mutex uploads_mutex;
    std::vector<std::string> upload_items;  // under uploads_mutex: the ids shown, in menu order

private:
    std::shared_ptr<platform::tray::Menu> menu_;
    std::mutex icon_mutex_;
    std::unique_ptr<platform::tray::TrayIcon> icon_;  // under icon_mutex_
};

using IconMaker =
    std::function<std::expected<std::unique_ptr<platform::tray::TrayIcon>, std::string>(platform::tray::TrayOptions)>;

struct TrayHooks {
    // Sets the quitting flag, then asks the event loop to end with code 0.
    std::function<void()> quit;
    IconMaker make_icon = platform::tray::TrayIcon::create;
    // Opens a published item's link in the browser.
    std::function<std::expected<void, std::string>(const std::string&)> open_link = platform::launch::open_link;
};

// The start-up step: the menu, `TrayMenu`, the accelerators' seam for the shortcuts, and the icon.
// A missing tray host is only a warning; an icon that cannot be made fails the step.
Result<void> build_tray_menu(App& app, const TrayHooks& hooks);

// A click on a menu item, on the main thread.
void on_tray_menu_event(App& app, const TrayHooks& hooks, std::string_view id);

enum class HomeOrSettings { home, settings };
void open_home_or_settings(App& app, HomeOrSettings which);

// The exit step: the icon goes; the menu state stays for whoever still holds it.
void remove_tray_icon(App& app);

// ---- during a recording ----

// The capture subsystem reports every change of the recording state; any thread.
void update_tray_for_recording(App& app, TrayRecordingState state);
// The icon's title from the recording state and the upload text.
void set_tray_title(TrayMenu& tray);
// The tooltip a state and an upload text give.
std::string tray_title(TrayRecordingState state, const std::optional<std::string>& upload_text);

// What the recording control lends the stop request, as a managed state; without it no start is in
// progress and no recording records the camera.
class RecordingProbe {
public:
    virtual ~RecordingProbe() = default;
    // Gives up a start that has not begun recording yet (its countdown, say); false when none runs.
    virtual bool cancel_pending_start() { return false; }
    virtual bool records_camera() { return false; }
};

// Asks whichever page owns the recording to stop it, or opens the studio to do so.
void request_recording_stop(App& app);

// `recording_request_stop`.
void bind_tray_commands(App& app);

}  // namespace vx::tray
