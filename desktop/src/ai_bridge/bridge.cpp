/*
 * Switches the assistant bridge on and off, keeps its job queue moving and closes the worker
 * window when idle. While on, a PipeServer listens on socket_ and works with queue_; while off, an
 * OffSignal takes marker_ instead. setup_bridge reads the allowed clients and the enabled flag
 * from the store, registers the Bridge and brings it into one of the two states. server_ and
 * marker_server_ have a mutex each, and once shutting_down_ is set, further switches are refused.
 */
#include "desktop/src/ai_bridge/bridge.hpp"

#include <unistd.h>

#include "common/identity/identity.hpp"
#include "common/log/log.hpp"
#include "common/wire/strict_json.hpp"
#include "desktop/src/ai_bridge/worker.hpp"
#include "desktop/src/analytics/analytics.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/pipe/pipe.hpp"
#include "platform/shell/shell.hpp"

namespace vx::ai_bridge {
namespace {

auto logger() { return log::get("vestrolux_lib::ai_bridge"); }

// No store gives an empty object, so callers use their defaults, but a store that fails or answers
// unreadable text is an error.
Result<nlohmann::json> read_store_object(App& app, std::string_view key) {
    auto store = app.states().find<store::Store>();
    if (!store) return nlohmann::json::object();
    auto text = VX_TRY(store::store_read_keys(*store, std::vector<std::string>{std::string(key)}));
    auto value = wire::parse_bounded(text);
    if (!value) return std::unexpected(failure(FailureKind::json, "the settings store answered text that is not JSON"));
    return *value;
}

}  // namespace

Result<bool> store_flag(App& app, std::string_view key, bool fallback) {
    auto object = VX_TRY(read_store_object(app, key));
    if (!object.is_object()) return fallback;
    auto value = object.find(std::string(key));
    // Only a JSON true or false counts: 1 or "true" gives the fallback.
    if (value == object.end() || !value->is_boolean()) return fallback;
    return value->get<bool>();
}

void track_tool_called(App& app, std::string_view tool, std::string_view client, std::string_view outcome) {
    // Reports the kind that identify_assistant finds, not the client's own text.
    analytics::track_native_event(
        app, "ai_tool_called",
        nlohmann::json{{"tool", tool}, {"client", identify_assistant(client).kind}, {"outcome", outcome}});
}

Bridge::Bridge(App& app, BridgeOptions options, std::vector<Client> allowed)
    : app_(app),
      version_(identity::kVersion),
      install_folder_(options.install_folder),
      times_(options.times),
      consent_(std::make_shared<ConsentState>(std::move(allowed))),
      recording_owner_(std::make_shared<RecordingOwner>()),
      in_flight_limit_(options.in_flight_limit),
      unclaimed_limit_(options.unclaimed_limit),
      idle_close_(options.idle_close),
      consent_wait_(options.consent_wait) {
    auto name = platform::pipe::pipe_name(options.install_folder, ::getuid());
    if (auto folder = platform::pipe::user_folder(true)) {
        socket_ = platform::pipe::socket_path(*folder, name);
        marker_ = platform::pipe::socket_path(*folder, platform::pipe::marker_name(name));
        // Both paths or neither, so a bridge that can switch on also has a path for its off
        // signal.
        if (!socket_ || !marker_) socket_.reset(), marker_.reset();
    }
    WakeWorker wake = options.wake ? std::move(options.wake) : shell_worker_wake(app);
    queue_ = std::make_shared<JobQueue>(std::move(wake),
                                        [](std::string_view client) { return identify_assistant(client).title; });
}

Bridge::~Bridge() { shut_down(); }

bool Bridge::is_on() const {
    std::lock_guard lock(server_mutex_);
    return server_ != nullptr;
}

Result<void> Bridge::switch_to(bool on) {
    // Two switches must not overlap. The loser returns before `release` exists, so it cannot clear
    // the winner's flag.
    if (changing_.exchange(true))
        return std::unexpected(failure(FailureKind::invalid, "AI Assistants is changing; try again shortly."));
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag.store(false); }
    } release{changing_};
    if (shutting_down_.load()) return std::unexpected(failure(FailureKind::invalid, "Vestrolux is quitting."));
    if (is_on() == on) return {};
    if (!on) {
        std::unique_ptr<PipeServer> old;
        {
            std::lock_guard lock(server_mutex_);
            // Moved out under the lock and stopped outside it, so is_on() answers false at once
            // and does not wait for stop().
            old = std::move(server_);
        }
        cancel_worker_idle_close();
        if (old) old->stop();
        set_off_signal(true);
        return {};
    }
    if (!socket_) {
        return std::unexpected(
            failure(FailureKind::invalid, "Vestrolux could not name its private assistant connection for this user."));
    }
    ServerHooks hooks;
    hooks.may_connect = [consent = consent_](const wire::ClientInfo& client) {
        return !consent->is_session_refused(client);
    };
    hooks.on_presence = [&app = app_] { app.emit("ai://state", nullptr); };
    hooks.pointer_hint = pointer_hint_hook(app_, consent_, recording_owner_);
    hooks.on_tool_called = [&app = app_](std::string_view tool, std::string_view client, std::string_view outcome) {
        track_tool_called(app, tool, client, outcome);
    };
    // Holds a bare `this`, so the server has to be stopped before the Bridge goes; the destructor
    // does that through shut_down().
    hooks.on_idle_tick = [this] { fail_wedged_jobs(); };
    // Before the new listener binds: the marker holds its own name, not ours, so both may briefly
    // exist; `vestrolux-mcp` tries the main socket first.
    auto server = VX_TRY(PipeServer::start(*socket_, queue_, version_, std::move(hooks), times_));
    {
        std::lock_guard lock(server_mutex_);
        // shut_down() may have run since the first check. It sets the flag before it takes server_
        // under this mutex, so either the flag is seen here and the new server is stopped, or
        // shut_down() finds that server in server_.
        if (shutting_down_.load()) {
            server->stop();
            return {};
        }
        if (server_) server_->stop();
        server_ = std::move(server);
    }
    set_off_signal(false);
    return {};
}

void Bridge::set_off_signal(bool on) {
    std::unique_ptr<OffSignal> old;
    {
        std::lock_guard lock(marker_mutex_);
        // During shutdown a request to turn the signal on is treated as turning it off, so no
        // marker outlives shut_down().
        if (!on || shutting_down_.load()) {
            old = std::move(marker_server_);
        } else if (!marker_server_ && marker_) {
            auto started = OffSignal::start(*marker_);
            if (started) {
                marker_server_ = std::move(*started);
            } else {
                logger()->warn("ai_bridge: off signal not started: {}", started.error().message);
            }
        }
    }
}

std::vector<LiveConnection> Bridge::connections() const {
    std::lock_guard lock(server_mutex_);
    if (!server_) return {};
    return server_->connections();
}

// `pick` runs with server_mutex_ held, so it must not call back into methods that lock it, such as
// is_on().
std::vector<LiveConnection> Bridge::disconnect_if(const std::function<bool(const LiveConnection&)>& pick) {
    std::lock_guard lock(server_mutex_);
    if (!server_) return {};
    return server_->disconnect_if(pick);
}

// Takes effect once; a later call, such as the destructor's, returns at the flag. Pending jobs are
// failed after the server has stopped, so that jobs queued until then are covered too.
void Bridge::shut_down() {
    if (shutting_down_.exchange(true)) return;
    set_off_signal(false);
    std::unique_ptr<PipeServer> server;
    {
        std::lock_guard lock(server_mutex_);
        server = std::move(server_);
    }
    if (server) server->stop();
    queue_->fail_pending();
    cancel_worker_idle_close();
}

// Called from the server's idle tick. Both limits are inclusive: a job whose age equals
// in_flight_limit_ is failed.
void Bridge::fail_wedged_jobs() {
    if (auto age = queue_->in_flight_age(); age && *age >= in_flight_limit_) fail_job_in_flight();
    if (auto waiting = queue_->front_wait(); waiting && waiting->second >= unclaimed_limit_) {
        // Failing the front job as if it had been claimed keeps one rule: the next one is woken.
        queue_->fail_queued(waiting->first, wire::Failure{wire::FailureCode::failed, ""});
        queue_->wake_front();
    }
}

void Bridge::fail_job_in_flight() {
    auto id = queue_->in_flight_id();
    if (!id) return;
    // The empty message carries no wording of its own; failure_text() turns it into the code's
    // default sentence.
    queue_->finish(*id, JobFailed{wire::Failure{wire::FailureCode::failed, ""}});
}

// There is one slot: marking "8" after "7" makes is_authorized("7") false.
void Bridge::mark_authorized(std::string_view job_id) {
    std::lock_guard lock(authorized_mutex_);
    authorized_job_ = std::string(job_id);
}

bool Bridge::is_authorized(std::string_view job_id) const {
    std::lock_guard lock(authorized_mutex_);
    return authorized_job_ && *authorized_job_ == job_id;
}

std::shared_ptr<AnswerSlot> Bridge::ask(const PersonQuestion& question) {
    if (auto asker = app_.states().find<PersonAsker>()) return asker->ask(question);
    // Without a PersonAsker the caller still gets a slot, already abandoned, and not a null
    // pointer.
    auto unanswered = std::make_shared<AnswerSlot>();
    unanswered->abandon();
    return unanswered;
}

bool Bridge::has_authorized_job_in_flight() const {
    auto id = queue_->in_flight_id();
    return id && is_authorized(*id);
}

Result<void> setup_bridge(App& app, BridgeOptions options) {
    auto stored = VX_TRY(read_store_object(app, kClientsKey));
    std::vector<Client> allowed;
    if (stored.is_object()) {
        if (auto list = stored.find(std::string(kClientsKey)); list != stored.end())
            allowed = read_allowed_clients(*list);
    }
    auto bridge = std::make_shared<Bridge>(app, std::move(options), std::move(allowed));
    // Registered before it is switched on, because code such as worker_page_gone() finds the
    // bridge through the app's states.
    app.states().manage(bridge);
    auto enabled = VX_TRY(store_flag(app, kEnabledKey, false));
    if (enabled) {
        if (auto started = bridge->switch_to(true); !started) {
            logger()->warn("assistant bridge not started: {}", started.error().message);
        }
    }
    // switch_to(false) returns early on a bridge that is already off, so the marker is started
    // directly. This also covers a failed start above, which is only logged.
    if (!bridge->is_on()) bridge->set_off_signal(true);
    return {};
}

void worker_page_gone(App& app, std::string_view label) {
    // Losing the "agent" page fails the job in flight at once; without this it could stay in
    // flight until in_flight_limit_.
    if (label != "agent") return;
    if (auto bridge = app.states().find<Bridge>()) bridge->fail_job_in_flight();
}

void stop_bridge(App& app) {
    if (auto bridge = app.states().find<Bridge>()) bridge->shut_down();
}

}  // namespace vx::ai_bridge

namespace vx::ai_bridge {

void Bridge::schedule_worker_idle_close() {
    // Each call outdates earlier timers, even when the queue is busy and no new one is set. A
    // timer made at generation 5 does nothing once the count is 6.
    std::uint64_t generation = ++idle_generation_;
    if (!queue_->is_idle()) return;
    auto shell = app_.states().find<platform::shell::Shell>();
    if (!shell) return;
    shell->post_after(idle_close_, [&app = app_, generation] {
        // Looked up again, not captured, since the bridge may be gone or have new work when the
        // timer fires.
        auto bridge = app.states().find<Bridge>();
        if (bridge && bridge->idle_generation_.load() == generation && bridge->queue().is_idle())
            close_worker_window(app);
        return false;
    });
}

}  // namespace vx::ai_bridge
