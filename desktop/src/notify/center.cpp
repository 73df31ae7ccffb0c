/*
 * Shows desktop notifications through the notification server, or through a fallback hook while no
 * server answers, and carries out what a click on one asks for. `register_notification_identity`
 * makes the first connection and leaves the connect function with the center, so that later
 * notices and permission questions can try again through `reconnect`. A clicked notification hands
 * its payload to `on_notice_click`, which turns it into steps run through the app's hooks. The
 * notifier is published by the atomic `ready_` flag and must be read only after that flag says
 * ready.
 */
#include "desktop/src/notify/center.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <asio/post.hpp>

#include "common/log/log.hpp"
#include "platform/launch/launch.hpp"

namespace vx::notify {
namespace {

namespace fs = std::filesystem;

// `home` leaves the switch by `break` and shares the final return, which also serves a value
// outside the enum.
std::string_view display_name(WindowKind kind) {
    switch (kind) {
        case WindowKind::settings: return "Settings";
        case WindowKind::studio: return "Studio";
        case WindowKind::home: break;
    }
    return "Home";
}

// Without the hook nothing happens; a failed open is logged and goes no further, so the remaining
// click steps still run.
void open_notice_window(const NoticeHooks& hooks, WindowKind kind, const std::optional<std::string>& query) {
    if (!hooks.open_window) return;
    if (auto opened = hooks.open_window(kind, query); !opened)
        log::get(kLogTarget)->error("notify: could not open {}: {}", display_name(kind), opened.error().message);
}

void open_url(const NoticeHooks& hooks, const std::string& url) {
    if (!hooks.open_url) return;
    if (auto opened = hooks.open_url(url); !opened)
        log::get(kLogTarget)->warn("notify: could not open {}: {}", url, opened.error().message);
}

// The person is looking at the window the notice comes from.
bool is_quiet(const NoticeHooks& hooks, const std::optional<std::string>& origin) {
    if (!origin || !hooks.is_visible) return false;
    // For the tray being visible is enough; other origins need the focus checks below.
    if (*origin == "tray") return hooks.is_visible(*origin);
    // Both answers are needed, the origin's own focus and that of some window of the program; if
    // either hook is missing the notice is not quiet.
    if (!hooks.has_focus || !hooks.any_window_has_focus) return false;
    return hooks.has_focus(*origin) && hooks.any_window_has_focus();
}

// The error-code overload gives false for a missing or unreadable path instead of throwing.
bool is_regular_file(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(fs::path(path), error);
}

void warn_not_shown(std::string_view target, const std::string& title, std::string_view why) {
    log::get(target)->warn("notify: \"{}\" not shown: {}", title, why);
}

}  // namespace

// Three states: empty while the flag is negative, false when the connection failed, true when a
// notifier is in place. The acquire load pairs with the release stores, so whoever sees 1 also
// sees the notifier written before it.
std::optional<bool> NoticeCenter::identity_ready() const {
    int ready = ready_.load(std::memory_order_acquire);
    if (ready < 0) return std::nullopt;
    return ready == 1;
}

// A null notifier is a valid argument and records a failed connection; `connect` is kept either
// way for `reconnect` to use.
void NoticeCenter::set_identity(std::unique_ptr<platform::notify::Notifier> notifier, std::string icon_path,
                                NotifierConnect connect) {
    std::lock_guard hold(reconnect_mutex_);
    notifier_ = std::move(notifier);
    icon_path_ = std::move(icon_path);
    connect_ = std::move(connect);
    // Stored last, after the three members that a reader of the flag relies on.
    ready_.store(notifier_ ? 1 : 0, std::memory_order_release);
}

// True when a notifier is ready, connecting now if need be. The mutex covers the attempt itself,
// so callers that arrive meanwhile wait for it and then find its result instead of connecting a
// second time.
bool NoticeCenter::reconnect() {
    if (identity_ready() == true) return true;
    std::lock_guard hold(reconnect_mutex_);
    // Another caller may have connected while this one waited.
    if (identity_ready() == true) return true;
    // Only a recorded failure is retried: before `set_identity` has run the state is empty, not
    // false, and the answer is no.
    if (identity_ready() != false || !connect_) return false;
    auto notifier = connect_();
    if (!notifier) {
        log::get(kLinuxLogTarget)->info("notify: the notification server still does not answer: {}", notifier.error());
        return false;
    }
    log::get(kLinuxLogTarget)->info("notify: the notification server answers now");
    // Readers look at the notifier only after they saw the flag set, so it is in place first.
    notifier_ = std::move(*notifier);
    ready_.store(1, std::memory_order_release);
    return true;
}

// Rewrites the icon only when the bytes on disk differ, and returns its path in both cases.
Result<fs::path> ensure_notification_icon(const fs::path& folder, std::string_view png_bytes) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(os_failure(error.value(), folder.string()));
    auto path = folder / kIconFile;
    {
        std::ifstream in(path, std::ios::binary);
        std::string present{std::istreambuf_iterator<char>(in), {}};
        // The stream test tells a file that could not be opened from one that was read; both could
        // leave `present` empty.
        if (in && present == png_bytes) return path;
    }
    // Written beside the target and renamed over it, so a reader sees the old icon or the new one,
    // never half of it. The block below closes the stream before the rename.
    auto partial = fs::path(path).concat(".tmp");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(png_bytes.data(), static_cast<std::streamsize>(png_bytes.size()));
        // An earlier failure to open or write stays in the stream's state, so this one test covers
        // all three steps.
        if (!out.flush()) return std::unexpected(failure(FailureKind::io, "could not write " + partial.string()));
    }
    fs::rename(partial, path, error);
    if (error) return std::unexpected(os_failure(error.value(), path.string()));
    return path;
}

// Neither failure stops the start: without an icon the path stays empty, and without a server the
// notices take the fallback until `reconnect` succeeds.
void register_notification_identity(App& app, NoticeCenter& center, std::string_view icon_png,
                                    std::chrono::milliseconds timeout) {
    std::string icon_path;
    if (auto icon = ensure_notification_icon(app.paths().local, icon_png); icon) icon_path = icon->string();
    else log::get(kLinuxLogTarget)->warn("notify: could not write the notification icon: {}", icon.error().message);
    // Clicks come back on the main loop, which shows the notifications; they run there.
    NotifierConnect connect = [&app, timeout] {
        return platform::notify::Notifier::connect(
            "Vestrolux", [&app](const std::string& payload, const std::string&) { on_notice_click(app, payload); },
            timeout);
    };
    auto notifier = connect();
    if (!notifier) {
        log::get(kLinuxLogTarget)->warn("notify: the notification server did not answer: {}", notifier.error());
        log::get(kLogTarget)->info("notify: no notification identity, so notifications go through the plugin");
        center.set_identity(nullptr, std::move(icon_path), std::move(connect));
        return;
    }
    center.set_identity(std::move(*notifier), std::move(icon_path), std::move(connect));
}

void post_notice(App& app, const Notice& notice) { (void)show_notice(app, notice); }

// Tries the server first, connecting again if the last attempt failed, and uses the fallback only
// when that gives nothing. The result says whether the notice was handed over.
Result<void> show_notice(App& app, const Notice& notice) {
    auto center = app.states().find<NoticeCenter>();
    if (!center) return std::unexpected(failure(FailureKind::unsupported, "no notification service"));
    const auto& hooks = center->hooks();
    if (!center->reconnect()) {
        auto not_shown = [&](std::string why) -> Result<void> {
            warn_not_shown(kFallbackLogTarget, notice.title, why);
            return std::unexpected(failure(FailureKind::unsupported, std::move(why)));
        };
        if (!hooks.fallback) return not_shown("no notification service");
        if (auto shown = hooks.fallback(notice.title, notice.body); !shown) return not_shown(shown.error().message);
        return {};
    }
    auto* notifier = center->notifier();
    // `never_quiet` wins over the focus and visibility checks.
    const bool quiet = !notice.never_quiet && is_quiet(hooks, notice.origin);
    auto fields =
        notification_for(notice, quiet, notifier->has_capability("actions"), notifier->has_capability("body-markup"));
    // The values are positional, so their order has to follow the members of `Request`.
    platform::notify::Request request{
        fields.summary,     fields.body,   center->icon_path(),     std::string(kDesktopEntry),
        fields.urgency_low, fields.silent, std::string(kSoundName), fields.actions,
        fields.payload};
    auto shown = notifier->show(request);
    if (shown) return {};
    // Logged before the next line moves the error text away.
    warn_not_shown(kLinuxLogTarget, notice.title, shown.error());
    return std::unexpected(failure(FailureKind::io, std::move(shown.error())));
}

// "denied" needs a recorded connection failure, no fallback hook and a new attempt that fails too.
// While the identity is still unset the answer is "granted", and with a fallback no connection is
// tried.
std::string_view notification_permission(App& app) {
    auto center = app.states().find<NoticeCenter>();
    if (!center || center->identity_ready() == std::nullopt) return "granted";
    if (center->hooks().fallback || center->reconnect()) return "granted";
    return "denied";
}

void on_notice_click(App& app, std::string_view payload_text) {
    auto center = app.states().find<NoticeCenter>();
    if (!center) return;
    const auto& hooks = center->hooks();
    auto payload = read_payload(payload_text);
    if (!payload) log::get(kLogTarget)->warn("notify: a clicked notification carried nothing readable");
    // An unreadable payload is passed on as well, and `click_steps` decides what then happens.
    // Each `break` below leaves only the switch, so a failed step does not hold back the next.
    for (const auto& step : click_steps(payload, is_regular_file)) {
        switch (step.kind) {
            case ClickStep::Kind::open_window: open_notice_window(hooks, step.window, step.query); break;
            case ClickStep::Kind::open_link: open_url(hooks, step.text); break;
            case ClickStep::Kind::reveal_file: {
                // A missing hook is turned into an ordinary failure, so it too is logged and ends
                // with the origin's window being opened.
                auto revealed =
                    hooks.reveal_file
                        ? hooks.reveal_file(step.text)
                        : Result<void>(std::unexpected(failure(FailureKind::unsupported, "no file manager")));
                if (revealed) break;
                log::get(kLogTarget)
                    ->warn("notify: could not show {} in its folder: {}", step.text, revealed.error().message);
                open_notice_window(hooks, origin_window(payload->origin), std::nullopt);
                break;
            }
            case ClickStep::Kind::choose_section: {
                if (!hooks.write_store_value) break;
                // The store is given JSON text, so a section abc is written as "abc" with its
                // quotes.
                auto value = Json(step.text).dump();
                if (auto written = hooks.write_store_value("vestrolux_settings_section", value); !written)
                    log::get(kLogTarget)
                        ->warn("notify: could not choose the Settings section: {}", written.error().message);
                break;
            }
        }
    }
}

void bind_notify_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("notify_post", [](Invocation& in) -> Outcome {
        auto args = read_post_args(in.value("args"));
        if (!args) return std::unexpected(in.argument_problem("args", args.error()));
        const auto notice = VX_TRY(notice_from_post(*args, in.label()));
        // The body already runs on a worker: the notice is shown from here and waits for the main loop.
        post_notice(in.app(), notice);
        // Null says that the post was accepted, not that the notice was shown; `post_notice` drops
        // that result.
        return Json(nullptr);
    });
    // There is no per-program notification permission on the desktop: notices can be shown when a
    // notification server answers (asked again here, so a server that came later counts).
    auto permission = [](Invocation& in) -> Outcome { return Json(notification_permission(in.app())); };
    // Both commands share one handler, so a request asks the person nothing and gives the same
    // answer as the query.
    commands.bind("notify_permission", permission);
    commands.bind("notify_request", permission);
    // A settings page that does not open is only logged; the command still succeeds with null.
    commands.bind("notify_open_settings", [](Invocation&) -> Outcome {
        if (auto opened = platform::launch::open_settings_page(platform::launch::Page::notifications); !opened)
            log::get(kLogTarget)->warn("notify: could not open {}: {}", "the notification settings", opened.error());
        return Json(nullptr);
    });
}

}  // namespace vx::notify
