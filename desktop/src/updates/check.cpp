/*
 * Carries an update check from its trigger to the shown result. A scheduled pass or a manual
 * request leads to check_for_update, which asks the server, stores the time, and turns the answer
 * into the phase and offer that the window displays. Those two live in the shared update state
 * under its mutex, which is released during network and store work. Preferences are read from the
 * store afresh whenever they are needed, so a choice made in the meantime counts.
 */
#include <fmt/format.h>
#include <asio/post.hpp>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/src/updates/updates.hpp"
#include "platform/shell/shell.hpp"

namespace vx::updates {
namespace {

// 24 hours: 24 × 3,600 × 1,000.
constexpr std::uint64_t kRemindLaterMs = 86'400'000;
constexpr std::string_view kInstallHeader = "X-Vestrolux-Install";

auto logger() { return log::get("vestrolux_lib::updates"); }

// Text made of spaces alone gives an empty string, which build_update_check treats as no install
// id.
std::string trim_ascii_space(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// A check started in one of these phases would overwrite the state of a running check or install,
// or switch a disabled updater back on. Other phases, among them idle, available, upToDate and
// failed, let one start.
bool is_busy_phase(PhaseWord word) {
    switch (word) {
        case PhaseWord::checking:
        case PhaseWord::downloading:
        case PhaseWord::waiting:
        case PhaseWord::installing:
        case PhaseWord::ready:
        case PhaseWord::disabled: return true;
        default: return false;
    }
}

}  // namespace

UpdatePrefs read_update_prefs(App& app) {
    auto store = app.states().find<store::Store>();
    // With no store at all, automatic checks are off; an empty or unreadable store text gives the
    // defaults of UpdatePrefs instead.
    if (!store) return {.automatic = false};
    auto text =
        store::store_read_keys(*store, std::vector<std::string>{"vestrolux_update_auto", "vestrolux_update_skipped",
                                                                "vestrolux_update_remind_at", "vestrolux_install_id"});
    if (!text || text->empty()) return {};
    // The last argument turns exceptions off, so bad text comes back as a discarded value.
    auto object = nlohmann::json::parse(*text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return {};
    // Each entry counts only when its JSON type fits, so one damaged value leaves its own field at
    // the default and the others still apply. A negative or fractional remind time fails
    // is_number_unsigned.
    UpdatePrefs prefs;
    if (auto it = object.find("vestrolux_update_auto"); it != object.end() && it->is_boolean())
        prefs.automatic = it->get<bool>();
    if (auto it = object.find("vestrolux_update_skipped"); it != object.end() && it->is_string())
        prefs.skipped = it->get<std::string>();
    if (auto it = object.find("vestrolux_update_remind_at"); it != object.end() && it->is_number_unsigned())
        prefs.remind_at = it->get<std::uint64_t>();
    if (auto it = object.find("vestrolux_install_id"); it != object.end() && it->is_string())
        prefs.install_id = it->get<std::string>();
    return prefs;
}

// Best effort: a missing store is passed over and a failed write is only logged, so callers learn
// of neither.
void store_update_value(App& app, const Json& entries) {
    auto store = app.states().find<store::Store>();
    if (!store) return;
    auto text = entries.dump();
    if (auto written = store::store_write_values(app, *store, text); !written)
        logger()->warn("updates: could not remember {}: {}", text, written.error().message);
}

void remind_update_later(App& app) {
    auto updates = app.states().find<Updates>();
    if (!updates) return;
    {
        std::lock_guard lock(updates->mutex);
        auto word = updates->phase.word;
        // These phases merely report a result, so dismissing them clears the message without
        // putting off later checks.
        if (word == PhaseWord::upToDate || word == PhaseWord::failed) {
            updates->phase = UpdatePhase::of(PhaseWord::idle);
            return;
        }
        if (word != PhaseWord::available) return;
        updates->phase = UpdatePhase::of(PhaseWord::idle);
    }
    // Written after the lock is released. At a clock of 1,000,000 the stored value is 87,400,000,
    // and until then schedule_pass starts no check.
    store_update_value(app, Json{{"vestrolux_update_remind_at", updates->clocks().now_ms() + kRemindLaterMs}});
}

// Without `focus` the window comes up unasked: one that is already open is left as it is, and a
// new one gets "focus=0".
void open_update_window(App& app, bool focus) {
    auto shell = app.states().find<platform::shell::Shell>();
    if (shell && shell->exists("update")) {
        if (!focus) return;
        (void)shell->unminimize("update");
        (void)shell->show("update");
        (void)shell->focus("update");
        return;
    }
    // Without windows (the command harness) there is nothing to open.
    if (!shell) return;
    auto opened = app_windows::open_app_window(app, app_windows::WindowKind::update, "update",
                                               focus ? std::nullopt : std::optional<std::string>("focus=0"));
    if (!opened) logger()->error("updates: could not open the window: {}", opened.error().message);
}

std::optional<std::filesystem::path> updates_cache_dir(App& app) {
    // An empty base would make the path a relative "updates", and start_update_schedule deletes
    // whatever folder this returns.
    if (app.paths().local.empty()) return std::nullopt;
    return app.paths().local / "updates";
}

// There are three outcomes: an error text, an empty optional when there is nothing to offer, or
// the offered version with its notes.
CheckResult build_update_check(App& app, const std::atomic<bool>* cancelled) {
    auto prefs = read_update_prefs(app);
    const auto& config = app.state<Updates>().config();
    platform::http::FetchRequest request;
    request.url = config.server + platform::updater::fill_endpoint(config.endpoint_path, config.target, config.arch,
                                                                   config.current_version);
    request.loopback_origin = config.server;
    request.user_agent = fmt::format("vestrolux/{}", config.current_version);
    request.limits = config.check_limits;
    request.cancelled = cancelled;
    if (prefs.install_id) {
        auto id = trim_ascii_space(*prefs.install_id);
        if (!id.empty()) request.headers.emplace_back(kInstallHeader, id);
    }
    // The install id comes from the store, and trimming cleans only its ends; a line break in the
    // middle must stop the check before anything is sent.
    for (const auto& [name, value] : request.headers)
        if (!platform::http::valid_header_value(value))
            return std::unexpected(fmt::format("the header {} has an invalid value", name));
    auto answer = platform::http::fetch(request);
    if (!answer) return std::unexpected(answer.error().text);
    return platform::updater::read_check_answer(answer->status, answer->body, config.target + "-" + config.arch,
                                                config.current_version);
}

// The request blocks the calling thread, so callers post this to the pool.
void check_for_update(App& app, bool manual) {
    auto& updates = app.state<Updates>();
    bool runs = false;
    {
        // Testing and setting the phase under one lock means that of two checks started together,
        // the second finds `checking` and does not run.
        std::lock_guard lock(updates.mutex);
        if (!is_busy_phase(updates.phase.word)) {
            updates.phase = UpdatePhase::checking(manual);
            runs = true;
        }
    }
    // This comes before the early return, so a person who asks during a download still gets the
    // window with the current phase.
    if (manual) open_update_window(app, true);
    emit_update_state(app);
    if (!runs) return;

    auto result = build_update_check(app);
    // Stored before the result is looked at, so a failed check also counts as the last one.
    store_update_value(app, Json{{"vestrolux_update_last_checked", updates.clocks().now_ms()}});
    bool shown_available = false;
    if (!result) {
        logger()->warn("updates: check failed: {}", result.error());
        std::lock_guard lock(updates.mutex);
        // Only a manual check shows its failure; a scheduled one goes back to idle and leaves just
        // the log line.
        const bool was_manual = updates.phase.word == PhaseWord::checking && updates.phase.manual;
        updates.phase = was_manual ? UpdatePhase::failed(UpdateReason::offline) : UpdatePhase::of(PhaseWord::idle);
    } else if (!*result) {
        std::lock_guard lock(updates.mutex);
        const bool was_manual = updates.phase.word == PhaseWord::checking && updates.phase.manual;
        // An offer from an earlier check no longer holds once the server has nothing newer; after
        // a failed check it is kept.
        updates.offer.reset();
        updates.phase = UpdatePhase::of(was_manual ? PhaseWord::upToDate : PhaseWord::idle);
    } else {
        auto prefs = read_update_prefs(app);
        const auto& offered = **result;
        const auto now = updates.clocks().now_ms();
        // Skipping covers one version: with 1.2.0 skipped, 1.3.0 is shown. The remind time applies
        // to whatever version is offered, and is over once the clock reaches it.
        bool shown = prefs.skipped != offered.version && (!prefs.remind_at || now >= *prefs.remind_at);
        std::lock_guard lock(updates.mutex);
        // A person who asked gets the answer despite an earlier skip or delay.
        if (updates.phase.word == PhaseWord::checking && updates.phase.manual) shown = true;
        updates.offer = UpdateOffer{offered.version, trim_notes(offered.notes)};
        updates.phase = UpdatePhase::of(shown ? PhaseWord::available : PhaseWord::idle);
        shown_available = shown;
    }
    // A manual check opened its window at the start. Here the window appears unfocused, so it does
    // not take the keyboard from other work.
    if (shown_available && !manual) open_update_window(app, false);
    emit_update_state(app);
}

// True means that a check was posted, not that it will run: check_for_update may still find a busy
// phase.
bool schedule_pass(App& app) {
    auto prefs = read_update_prefs(app);
    const bool busy = capture_busy(app);
    auto& updates = app.state<Updates>();
    const auto now = updates.clocks().now_ms();
    if (!prefs.automatic) return false;
    // This comes after the test of `automatic`, so no put-off mark is left when the person has
    // turned automatic checks off.
    if (busy) {
        std::lock_guard lock(updates.mutex);
        updates.check_put_off = true;
        return false;
    }
    if (prefs.remind_at && now < *prefs.remind_at) return false;
    // The task holds a reference, so the app must outlive the pool's work.
    asio::post(app.pool(), [&app] { check_for_update(app, false); });
    return true;
}

void start_update_schedule(App& app) {
    if (auto folder = updates_cache_dir(app)) {
        std::error_code ignored;
        // The error code overload keeps a missing folder or a locked file from throwing and
        // stopping the start-up.
        std::filesystem::remove_all(*folder, ignored);
    }
    auto& updates = app.state<Updates>();
    if (!updates.config().disabled_reason.empty()) {
        logger()->info("updates: off: {}", updates.config().disabled_reason);
        return;
    }
    // Runs before the schedule exists, so no scheduled check can overlap it.
    if (updates.config().program_is_vestrolux) finish_interrupted_install(updates.config().program_folder);
    try {
        updates.start_schedule([&app] { schedule_pass(app); });
    } catch (const std::system_error& error) {
        // The program runs on without scheduled checks; a manual one does not need the schedule.
        logger()->error("updates: could not start the schedule: {}", error.what());
    }
}

void stop_update_schedule(App& app) {
    if (auto updates = app.states().find<Updates>()) updates->stop_schedule();
}

}  // namespace vx::updates
