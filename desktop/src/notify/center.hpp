#pragma once
// Showing notices and acting on their clicks: the notification identity set up at start, `post_notice`,
// the click handler, and the notification commands of the pages.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/src/core/app.hpp"
#include "desktop/src/notify/notice.hpp"
#include "desktop/src/notify/rules.hpp"
#include "platform/notify/notify.hpp"

namespace vx::notify {

inline constexpr std::string_view kLogTarget = "vestrolux_lib::notify";
inline constexpr std::string_view kLinuxLogTarget = "vestrolux_lib::notify::linux";
inline constexpr std::string_view kFallbackLogTarget = "vestrolux_lib::notify::fallback";
inline constexpr std::string_view kIconFile = "notification-icon.png";

// What notices need of windows and of the desktop; the program fills it with the window shell's
// facilities, tests with recorders. Every member may be left empty.
struct NoticeHooks {
    std::function<Result<void>(WindowKind, const std::optional<std::string>& query)> open_window;  // main thread
    std::function<Result<void>(const std::string& path)> reveal_file;
    std::function<Result<void>(const std::string& url)> open_url;
    std::function<bool(const std::string& label)> is_visible;
    std::function<bool(const std::string& label)> has_focus;
    std::function<bool()> any_window_has_focus;
    std::function<Result<void>(std::string_view key, std::string_view json_value)> write_store_value;
    // Shows title and body without the notification identity (the desktop's plain notification).
    std::function<Result<void>(const std::string& title, const std::string& body)> fallback;
};

using NotifierConnect = std::function<std::expected<std::unique_ptr<platform::notify::Notifier>, std::string>()>;

// Managed state. `identity_ready` is settled at start-up; when no notification server answered then,
// a later `reconnect` may still reach one (a login start often comes up before the desktop's server),
// and from then on the identity stays ready. The notifier, once there, is never replaced.
class NoticeCenter {
public:
    explicit NoticeCenter(NoticeHooks hooks) : hooks_(std::move(hooks)) {}

    const NoticeHooks& hooks() const { return hooks_; }
    // Unset (nullopt) until the start-up registration has finished.
    std::optional<bool> identity_ready() const;
    // Only while `identity_ready` is true.
    platform::notify::Notifier* notifier() const { return notifier_.get(); }
    const std::string& icon_path() const { return icon_path_; }

    // Start-up, main thread, once. `connect` is how `reconnect` asks again; may be empty.
    void set_identity(std::unique_ptr<platform::notify::Notifier> notifier, std::string icon_path,
                      NotifierConnect connect = {});
    // Any thread: true when the identity is ready, asking the server once more when it was not.
    bool reconnect();

private:
    NoticeHooks hooks_;
    std::unique_ptr<platform::notify::Notifier> notifier_;
    std::string icon_path_;
    NotifierConnect connect_;
    std::mutex reconnect_mutex_;
    std::atomic<int> ready_{-1};
};

// The icon file kept in local app data: written when missing or different, byte for byte.
Result<std::filesystem::path> ensure_notification_icon(const std::filesystem::path& folder, std::string_view png_bytes);

// Start-up step: the icon and a notification server that answers within two seconds. Never fails.
void register_notification_identity(App& app, NoticeCenter& center, std::string_view icon_png,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(2));

// Any thread; the reason when the notice could not be shown (it is logged as well).
Result<void> show_notice(App& app, const Notice& notice);
// Any thread; never reports a failure (it is logged).
void post_notice(App& app, const Notice& notice);
// "granted" while notices can be shown (or start-up has not settled it yet), else "denied".
std::string_view notification_permission(App& app);
// Main thread: a click on a notification (or its button) with the notification's payload text.
void on_notice_click(App& app, std::string_view payload_text);

void bind_notify_commands(App& app);

}  // namespace vx::notify
