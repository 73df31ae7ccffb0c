#pragma once
// The rules around a notice, as plain data: what a page may post, what the notification server is
// handed, and what a click on a notification does.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/identity/identity.hpp"
#include "common/result/result.hpp"
#include "desktop/src/notify/notice.hpp"

namespace vx::notify {

// ---- notify_post ----

// The arguments a page posts: an object or an array [tone, title, body, target, query?].
struct PostArgs {
    Tone tone = Tone::done;
    std::string title;
    std::string body;
    std::string target;  // "studio", "settings:cloud", "settings:account", "none"
    std::optional<std::string> query;
};

// The argument reader's complaint (for the shell's "invalid args" text), or the arguments.
std::expected<PostArgs, std::string> read_post_args(const nlohmann::ordered_json& value);
// The checks of the command, in order (title, body, target and query); the notice to post.
Result<Notice> notice_from_post(const PostArgs& args, std::string_view origin);

// ---- what the notification server is handed ----

struct NotificationFields {
    std::string summary;
    std::string body;  // escaped for markup when the server reads markup
    bool urgency_low = false;
    bool silent = false;                              // "suppress-sound"; else "sound-name"
    std::vector<std::pair<std::string, std::string>> actions;  // (key, label)
    std::string payload;  // the launch payload, empty when it could not be written
};

inline constexpr std::string_view kSoundName = "message-new-instant";
inline constexpr std::string_view kDesktopEntry = identity::kIdentifier;
inline constexpr std::string_view kDefaultAction = "default";

std::string escape_markup(std::string_view text);
// `quiet`: the person is looking at the window the notice comes from.
NotificationFields notification_for(const Notice& notice, bool quiet, bool server_has_actions, bool server_has_markup);

// ---- a click ----

enum class WindowKind { home, settings, studio };

struct ClickStep {
    enum class Kind { open_window, reveal_file, open_link, choose_section } kind;
    WindowKind window = WindowKind::home;
    std::optional<std::string> query;  // open_window (studio)
    std::string text;                  // reveal_file: path; open_link: link; choose_section: section
};

// The window a notice falls back to: "studio", "settings", anything else home.
WindowKind origin_window(const std::optional<std::string>& origin);

// What a click does, before any fallbacks of the facilities it uses; `is_file` says whether a path
// names an existing file (links followed; folders do not count). Nothing readable gives the home
// window (the caller logs the warning).
std::vector<ClickStep> click_steps(const std::optional<Payload>& payload,
                                   const std::function<bool(const std::string&)>& is_file);

}  // namespace vx::notify
