#pragma once
// Desktop notifications through the freedesktop notification server (org.freedesktop.Notifications)
// with libnotify: a notification with a summary, a body, an icon, sound hints and action buttons, and
// the action the person clicked, handed back with the notification's own payload.
//
// Threads: `connect` may run on any thread, one call at a time: it only asks the server for its
// capabilities. `show` may run on any thread; it hands the work to the loop of the default GLib main
// context (the main thread) and waits. libnotify makes its D-Bus proxy there with the first
// notification, so the server's signals arrive on that loop and so do the `Activated` calls.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::platform::notify {

struct Request {
    std::string summary;
    std::string body;
    std::string icon_path;      // empty: none
    std::string desktop_entry;  // the "desktop-entry" hint
    bool urgency_low = false;
    bool silent = false;        // "suppress-sound"; otherwise `sound_name` is asked for
    std::string sound_name;
    std::vector<std::pair<std::string, std::string>> actions;  // (key, label); only with the "actions" capability
    std::string payload;        // kept for this notification until the server says it closed
};

// A click on one of the notification's actions: the notification's payload and the action's key.
using Activated = std::function<void(const std::string& payload, const std::string& action)>;

class Notifier {
public:
    // Asks the server for its capabilities within `timeout`; the failure text when none answers.
    static std::expected<std::unique_ptr<Notifier>, std::string> connect(const std::string& app_name,
                                                                         Activated activated,
                                                                         std::chrono::milliseconds timeout);
    virtual ~Notifier() = default;

    virtual bool has_capability(std::string_view capability) const = 0;
    // The server's failure text when it refused the notification.
    virtual std::expected<void, std::string> show(const Request& request) = 0;
    // Notifications shown and not yet closed.
    virtual std::size_t open_count() const = 0;
};

}  // namespace vx::platform::notify
