/*
 * Posts desktop notifications over the session bus and routes each click back with the payload of
 * the notification it belongs to. Connecting first asks the server for its capabilities and starts
 * libnotify only after an answer. Showing queues a job on the default main context and waits for
 * its result; the job builds the notification, sends it and records it in a map keyed by its
 * object. The signal handlers look entries up in that map, so a signal for an object not in it is
 * ignored, and a close removes its entry. One mutex guards the map.
 */
#include "platform/notify/notify.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "platform/glib/glib.hpp"

namespace vx::platform::notify {
namespace {

// Bounds the wait for the main loop in `show`. Running out of time does not cancel the queued job,
// so a notification may still appear after `show` has reported a failure.
constexpr auto kShowTimeout = std::chrono::seconds(10);

std::expected<std::set<std::string, std::less<>>, std::string> server_capabilities(std::chrono::milliseconds timeout) {
    // Without an address GLib would try to start a bus of its own; a program with no session bus simply
    // has no notification server.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Either the variable is set or the runtime folder holds a socket named "bus": with
    // XDG_RUNTIME_DIR=/run/user/1000 the path looked for is /run/user/1000/bus.
    bool has_address = std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
                       (runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus"));
    if (!has_address) return std::unexpected(std::string("no session bus"));
    glib::Error error;
    auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
    if (!bus) return std::unexpected(std::string(error ? error->message : "no session bus"));
    // Blocks the calling thread for at most `timeout` and needs no running loop. The reply type
    // "(as)" makes GLib turn a reply of another shape into an error, so the unpacking below can
    // rely on it.
    glib::Variant reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()),
        nullptr, glib::out(error)));
    if (!reply) return std::unexpected(std::string(error ? error->message : "no answer"));
    std::set<std::string, std::less<>> caps;
    GVariantIter* raw_iter = nullptr;
    g_variant_get(reply.get(), "(as)", &raw_iter);
    // "&s" lends strings that live inside `reply`, so each one is copied into the set, and `reply`
    // has to stay alive until the loop ends.
    glib::VariantIter iter(raw_iter);
    const gchar* cap = nullptr;
    while (g_variant_iter_next(iter.get(), "&s", &cap)) caps.emplace(cap);
    return caps;
}

// The capability set is fixed at construction and never changed, so it is read without the lock;
// `shown_` changes and is touched only under `mutex_`.
class LinuxNotifier final : public Notifier {
public:
    LinuxNotifier(std::set<std::string, std::less<>> caps, Activated activated)
        : caps_(std::move(caps)), activated_(std::move(activated)) {}
    ~LinuxNotifier() override {
        // Callbacks hold `this`; no notification may outlive it.
        std::lock_guard lock(mutex_);
        for (auto& [object, entry] : shown_) g_signal_handlers_disconnect_by_data(object, this);
        shown_.clear();
    }

    bool has_capability(std::string_view capability) const override { return caps_.contains(capability); }

    std::expected<void, std::string> show(const Request& request) override {
        // The job outlives this call when the loop does not take it in time.
        struct Job {
            LinuxNotifier* self;
            Request request;
            std::promise<std::expected<void, std::string>> done;
        };
        // Two owners share the job: this call, and the heap-allocated pointer given to GLib, which
        // the destroy callback releases once the source is finished. If the wait below gives up
        // first, the promise still exists when the job sets it.
        auto job = std::make_shared<Job>(Job{this, request, {}});
        auto result = job->done.get_future();
        // Runs at once when this thread can own the main context, else on its loop.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& queued = *static_cast<std::shared_ptr<Job>*>(data);
                queued->done.set_value(queued->self->show_here(queued->request));
                return G_SOURCE_REMOVE;
            },
            glib::give(std::make_unique<std::shared_ptr<Job>>(job)), glib::destroy<std::shared_ptr<Job>>);
        // When the job ran inside the invoke call the result is ready already and this returns at
        // once. From a worker thread it blocks until the main loop has run the job, so the main
        // thread must not itself be waiting for that worker without running its loop.
        if (result.wait_for(kShowTimeout) != std::future_status::ready)
            return std::unexpected(std::string("the main loop did not take the notification"));
        return result.get();
    }

    std::size_t open_count() const override {
        std::lock_guard lock(mutex_);
        return shown_.size();
    }

private:
    // Holds the reference that keeps the notification object, and with it the click handling,
    // alive while the server shows it.
    struct Shown {
        glib::Object<NotifyNotification> object;
        std::string payload;
    };

    // Runs on the thread that owns the main context. An entry is recorded only after the server
    // accepted the notification, so a refused one never counts as open.
    std::expected<void, std::string> show_here(const Request& request) {
        auto n = glib::adopt(notify_notification_new(request.summary.c_str(), request.body.c_str(),
                                                     request.icon_path.empty() ? nullptr : request.icon_path.c_str()));
        if (!request.desktop_entry.empty())
            notify_notification_set_hint_string(n.get(), "desktop-entry", request.desktop_entry.c_str());
        // `silent` wins over `sound_name`: with both set, only "suppress-sound" is sent.
        if (request.silent) notify_notification_set_hint(n.get(), "suppress-sound", g_variant_new_boolean(TRUE));
        else if (!request.sound_name.empty())
            notify_notification_set_hint_string(n.get(), "sound-name", request.sound_name.c_str());
        notify_notification_set_urgency(n.get(), request.urgency_low ? NOTIFY_URGENCY_LOW : NOTIFY_URGENCY_NORMAL);
        // Buttons are dropped without an error when the server lacks the capability; the
        // notification itself is still shown.
        if (has_capability("actions")) {
            for (const auto& [key, label] : request.actions)
                notify_notification_add_action(n.get(), key.c_str(), label.c_str(), &LinuxNotifier::on_action, this,
                                               nullptr);
        }
        g_signal_connect(n.get(), "closed", G_CALLBACK(&LinuxNotifier::on_closed), this);
        glib::Error error;
        if (!notify_notification_show(n.get(), glib::out(error))) {
            g_signal_handlers_disconnect_by_data(n.get(), this);
            return std::unexpected(std::string(error ? error->message : "the server refused it"));
        }
        // The lock is taken only after the D-Bus round trip, so `open_count` on another thread
        // does not wait for the server.
        std::lock_guard lock(mutex_);
        // The raw pointer is read before `n` is moved from; reading it inside the `emplace` call
        // could yield null, as argument evaluation order is not fixed.
        auto* key = n.get();
        shown_.emplace(key, Shown{std::move(n), request.payload});
        return {};
    }

    static void on_action(NotifyNotification* n, char* action, gpointer data) {
        auto* self = static_cast<LinuxNotifier*>(data);
        std::string payload;
        {
            std::lock_guard lock(self->mutex_);
            auto found = self->shown_.find(n);
            if (found == self->shown_.end()) return;
            payload = found->second.payload;
        }
        if (self->activated_) self->activated_(payload, action ? action : "");
    }

    static void on_closed(NotifyNotification* n, gpointer data) {
        auto* self = static_cast<LinuxNotifier*>(data);
        std::lock_guard lock(self->mutex_);
        // A signal for an object already removed finds nothing and leaves the map alone.
        auto found = self->shown_.find(n);
        if (found == self->shown_.end()) return;
        g_signal_handlers_disconnect_by_data(n, self);
        // The emission holds its own reference, so dropping ours here is safe.
        self->shown_.erase(found);
    }

    std::set<std::string, std::less<>> caps_;
    Activated activated_;
    mutable std::mutex mutex_;
    std::map<NotifyNotification*, Shown> shown_;
};

}  // namespace

std::expected<std::unique_ptr<Notifier>, std::string> Notifier::connect(const std::string& app_name,
                                                                        Activated activated,
                                                                        std::chrono::milliseconds timeout) {
    // The query comes first, so without a server the call fails before libnotify is touched.
    // libnotify's state belongs to the whole process: if it is already initialised, `app_name` is
    // not applied here.
    auto caps = server_capabilities(timeout);
    if (!caps) return std::unexpected(caps.error());
    if (!notify_is_initted() && !notify_init(app_name.c_str()))
        return std::unexpected(std::string("libnotify could not start"));
    return std::make_unique<LinuxNotifier>(std::move(*caps), std::move(activated));
}

}  // namespace vx::platform::notify
