/*
 * Binds the commands that drive an update: check, cancel, put off, skip, install and relaunch,
 * plus the fitting of the update window. Handlers that change the phase do so under the mutex of
 * the shared state, note what has to follow, and do that after releasing it. A command that does
 * not suit the current phase leaves it as it is; only the relaunch answers with an error in that
 * case.
 */
#include <algorithm>

#include <asio/post.hpp>

#include "desktop/src/updates/updates.hpp"
#include "platform/shell/shell.hpp"

namespace vx::updates {
namespace {

constexpr std::string_view kLabel = "update";

void close_update_window(App& app) {
    auto shell = app.states().find<platform::shell::Shell>();
    if (shell && shell->exists(kLabel)) (void)shell->close(kLabel);
}

CommandFailure shell_failure(const CommandFailure& failure) { return failure; }

// Centres a window of that logical size on the monitor that holds its frame (else the first one).
Outcome centre_on_monitor(platform::shell::Shell& shell, double width, double height) {
    auto frame = shell.frame(kLabel);
    if (!frame) return std::unexpected(shell_failure(frame.error()));
    auto monitors = shell.monitors();
    // With no monitor to measure against, the window stays where it is and the command still
    // succeeds.
    if (monitors.empty()) return Json(nullptr);
    const platform::shell::Monitor* chosen = &monitors.front();
    // The frame and the monitors are compared in physical pixels. The far edges are excluded, so
    // with two 1920-wide monitors side by side, x = 1920 belongs to the second alone.
    for (const auto& monitor : monitors) {
        const auto& at = frame->outer_position;
        if (monitor.x <= at.x && at.x < monitor.x + monitor.width && monitor.y <= at.y &&
            at.y < monitor.y + monitor.height)
            chosen = &monitor;
    }
    const double scale = chosen->scale > 0 ? chosen->scale : 1.0;
    // A 3840 × 2160 monitor at the origin with scale 2 is 1920 × 1080 logical, so a 400 × 300
    // window goes to (760, 390).
    Point logical{chosen->x / scale + (chosen->width / scale - width) / 2,
                  chosen->y / scale + (chosen->height / scale - height) / 2};
    if (auto placed = shell.set_position(kLabel, logical); !placed)
        return std::unexpected(shell_failure(placed.error()));
    return Json(nullptr);
}

Outcome update_check_now(Invocation& in) {
    // The check waits for the network, so it runs on the pool and the command answers at once; the
    // outcome arrives through emit_update_state.
    asio::post(in.app().pool(), [&app = in.app()] { check_for_update(app, true); });
    return Json(nullptr);
}

Outcome update_cancel(Invocation& in, Updates& updates) {
    std::shared_ptr<CancelToken> task;
    {
        std::lock_guard lock(updates.mutex);
        auto word = updates.phase.word;
        if (word == PhaseWord::downloading || word == PhaseWord::waiting) {
            // Going back to `available` leaves the offer in place, so the same update can be
            // installed again.
            updates.phase = UpdatePhase::of(PhaseWord::available);
            // Taken out under the lock, so a later install cannot have its token mistaken for this
            // one. It may be null: update_install starts nothing when it sets `waiting`.
            task = std::exchange(updates.install_task, nullptr);
        }
    }
    // The local shared_ptr keeps the token alive although the shared state has let go of it.
    if (task) task->cancelled = true;
    emit_update_state(in.app());
    return Json(nullptr);
}

Outcome update_later(Invocation& in) {
    // The window closes even in a phase where this call changes nothing.
    remind_update_later(in.app());
    close_update_window(in.app());
    return Json(nullptr);
}

Outcome update_skip(Invocation& in, Updates& updates) {
    std::optional<std::string> skipped;
    {
        std::lock_guard lock(updates.mutex);
        // The version is copied under the lock and stored after it, so the mutex is not held
        // during the write. Without an available update nothing is skipped, but the window still
        // closes.
        if (updates.phase.word == PhaseWord::available) {
            updates.phase = UpdatePhase::of(PhaseWord::idle);
            if (updates.offer) skipped = updates.offer->version;
        }
    }
    if (skipped) store_update_value(in.app(), Json{{"vestrolux_update_skipped", *skipped}});
    close_update_window(in.app());
    return Json(nullptr);
}

Outcome update_fit(Invocation& in) {
    // A request for 900 × 50 becomes 720 × 100.
    const double width = std::clamp(in.number("width"), 320.0, 720.0);
    const double height = std::clamp(in.number("height"), 100.0, 600.0);
    auto shell = in.app().states().find<platform::shell::Shell>();
    if (!shell || !shell->exists(kLabel)) return Json(nullptr);
    auto visible = shell->is_visible(kLabel);
    if (!visible) return std::unexpected(shell_failure(visible.error()));
    // A window in view keeps its top left corner, wherever the person has moved it; a hidden one
    // is centred for its new size.
    if (*visible) {
        // Read before the resize, so that the old position can be set again afterwards.
        auto frame = shell->frame(kLabel);
        if (!frame) return std::unexpected(shell_failure(frame.error()));
        if (auto sized = shell->set_size(kLabel, {width, height}); !sized)
            return std::unexpected(shell_failure(sized.error()));
        // The frame's outer position is physical; the shell places in logical pixels.
        const double scale = frame->scale > 0 ? frame->scale : 1.0;
        // At scale 1.5 a physical x of 300 becomes 200.
        Point logical{frame->outer_position.x / scale, frame->outer_position.y / scale};
        if (auto placed = shell->set_position(kLabel, logical); !placed)
            return std::unexpected(shell_failure(placed.error()));
        return Json(nullptr);
    }
    if (auto sized = shell->set_size(kLabel, {width, height}); !sized)
        return std::unexpected(shell_failure(sized.error()));
    return centre_on_monitor(*shell, width, height);
}

Outcome update_install(Invocation& in, Updates& updates) {
    bool start = false;
    {
        std::lock_guard lock(updates.mutex);
        const bool busy = capture_busy(in.app());
        const auto& phase = updates.phase;
        // A failed install may be tried again. The reason `offline` is what a failed check sets,
        // so it calls for a new check instead.
        const bool may_install = phase.word == PhaseWord::available ||
                                 (phase.word == PhaseWord::failed && phase.reason != UpdateReason::offline);
        if (may_install && updates.offer) {
            if (busy) {
                // During a capture the request is only noted as `waiting`, and `start` stays
                // false.
                updates.phase = UpdatePhase::of(PhaseWord::waiting);
            } else {
                updates.phase = UpdatePhase::downloading();
                start = true;
            }
        }
    }
    // The phase is already `downloading` by now, so a second click finds nothing to start.
    if (start) start_update_install(in.app());
    emit_update_state(in.app());
    return Json(nullptr);
}

}  // namespace

// `relaunch_into` must hold a callable: the last handler keeps it and calls it without a test.
void bind_update_commands(App& app, std::function<void(App&)> relaunch_into) {
    auto& commands = app.commands();
    commands.bind("update_state", with_state<Updates>("updates", [](Invocation& in, Updates&) -> Outcome {
                      return build_update_state(in.app());
                  }));
    commands.bind("update_check_now",
                  with_state<Updates>("updates", [](Invocation& in, Updates&) { return update_check_now(in); }));
    commands.bind("update_cancel", with_state<Updates>("updates", update_cancel));
    commands.bind("update_later",
                  with_state<Updates>("updates", [](Invocation& in, Updates&) { return update_later(in); }));
    commands.bind("update_skip", with_state<Updates>("updates", update_skip));
    // Needs no update state, since it works on the window alone.
    commands.bind("update_fit", update_fit);
    commands.bind("update_install", with_state<Updates>("updates", update_install));
    commands.bind(
        "update_relaunch",
        with_state<Updates>(
            "updates", [relaunch_into = std::move(relaunch_into)](Invocation& in, Updates& updates) -> Outcome {
                bool ready = false;
                {
                    std::lock_guard lock(updates.mutex);
                    // Both conditions are needed, because a relaunch during a capture would cut it
                    // off.
                    ready = updates.phase.word == PhaseWord::ready && !capture_busy(in.app());
                }
                if (!ready)
                    return std::unexpected(
                        failure(FailureKind::invalid, "nothing to relaunch into, or a recording is busy"));
                relaunch_into(in.app());
                return Json(nullptr);
            }));
}

}  // namespace vx::updates
