#pragma once
// The twelve global shortcut actions, the accelerator each is bound to, their stored form under
// "vestrolux_shortcuts", and the rows the settings page lists.
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/shortcuts/service.hpp"

namespace vx::shortcuts {

struct ShortcutAction {
    std::string_view id;
    std::string_view title;
    std::string_view default_accelerator;
    bool while_recording;
};

inline constexpr auto kActions = std::to_array<ShortcutAction>({
    {"screen", "Capture a Screen", "Ctrl+Alt+Cmd+KeyS", false},
    {"area", "Capture an Area", "Ctrl+Alt+Cmd+KeyA", false},
    {"window", "Capture a Window", "Ctrl+Alt+Cmd+KeyW", false},
    {"all", "All-in-One Capture", "Ctrl+Alt+Cmd+KeyC", false},
    {"record", "Start or Stop Recording", "Ctrl+Alt+Cmd+KeyR", false},
    {"pause", "Pause or Resume Recording", "Ctrl+Alt+Cmd+KeyP", false},
    {"studio", "Open Studio", "Ctrl+Alt+Cmd+KeyO", false},
    {"recorder", "Open Recorder", "Ctrl+Shift+Cmd+KeyR", false},
    {"auto_scroll", "Auto-Scroll", "Ctrl+Shift+KeyS", true},
    {"draw_pen", "Draw with the Pen", "Ctrl+Shift+KeyA", true},
    {"draw_ellipse", "Draw an Ellipse", "Ctrl+Shift+KeyC", true},
    {"draw_rect", "Draw a Rectangle", "Ctrl+Shift+KeyR", true},
});

inline constexpr std::string_view kShortcutsKey = "vestrolux_shortcuts";
inline constexpr std::string_view kLogTarget = "vestrolux_lib::shortcuts";

// The table's own row for an id, matched byte for byte.
const ShortcutAction* find_action(std::string_view id);
bool is_while_recording(std::string_view id);
// The name messages use: the action's title, or "another action".
std::string_view action_title(std::string_view id);

using Accelerators = std::map<std::string, std::optional<std::string>, std::less<>>;

// Where a press goes: the press router with the action and whether it is a press or a release.
using PressRouter = std::function<void(std::string_view action, bool pressed)>;

// Managed state. Lock order: `accelerators_mutex` before `registration_mutex`; nothing takes them the
// other way round.
class Bindings {
public:
    Bindings(std::shared_ptr<ShortcutService> service, PressRouter router)
        : service_(std::move(service)), router_(std::move(router)) {}

    ShortcutService& service() const { return *service_; }
    const PressRouter& router() const { return router_; }

    std::mutex accelerators_mutex;
    Accelerators accelerators;  // under accelerators_mutex

    std::mutex registration_mutex;
    std::set<std::string, std::less<>> refused;  // under registration_mutex
    bool recording = false;                      // under registration_mutex

private:
    std::shared_ptr<ShortcutService> service_;
    PressRouter router_;
};

// ---- the stored form (pure) ----

// The bindings a stored object text gives: defaults where it says nothing or what it says is
// refused, none for null. Anything unreadable gives every default.
Accelerators bindings_from_stored(std::optional<std::string_view> stored_object_text);
// The compact object of overrides: null for unbound, the text for a non-default binding.
std::string overrides_text(const Accelerators& accelerators);

// ---- registration ----

std::expected<void, std::string> register_binding(Bindings& bindings, std::string_view action,
                                                  std::string_view accelerator);
void unregister_accelerator(Bindings& bindings, std::string_view accelerator);
void suspend_shortcuts(Bindings& bindings, bool suspended);
// The four while-recording actions are registered exactly while a take runs unpaused: on at its start
// and resume, off at its pause and stop. A repeated call with the same value does nothing.
void set_recording_shortcuts(Bindings& bindings, bool on);

// ---- operations over the state ----

// Start-up: load, register, fill `accelerators`. Never fails.
void setup_shortcuts(App& app, Bindings& bindings);
// Caller holds accelerators_mutex.
Result<void> save_bindings(App& app, const Accelerators& accelerators);
void default_bindings(Bindings& bindings, const std::vector<std::string>& ids);  // caller holds accelerators_mutex
void free_accelerator(Bindings& bindings, std::string_view action, std::string_view accelerator);  // same
// The twelve `ShortcutEntry` rows; call it holding neither lock.
Json list_bindings(Bindings& bindings);

}  // namespace vx::shortcuts

namespace vx::shortcuts {

// What the tray menu offers the shortcuts: showing an action's accelerator beside its item. The tray
// registers it as a managed state when it built its menu; without it nothing is shown.
class TrayAccelerators {
public:
    virtual ~TrayAccelerators() = default;
    virtual std::vector<std::string_view> actions() const = 0;  // plain items, then check items
    // None removes a shown accelerator; the reason when the menu could not be changed.
    virtual std::expected<void, std::string> show(std::string_view action,
                                                  const std::optional<std::string>& accelerator) = 0;
};

void register_tray_accelerators(App& app, Bindings& bindings);

}  // namespace vx::shortcuts
