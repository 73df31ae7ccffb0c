/*
 * Moves an update between downloading and waiting as recordings start and deferred work is run,
 * and notes whether the coming exit is a relaunch. on_recording_start parks a running download and
 * cancels its task; run_deferred_update later starts that install again from its check, or runs a
 * check that was put off. Phases change under the Updates lock, while cancelling, posting and
 * emitting wait until it is released.
 */
#include <asio/post.hpp>

#include "desktop/src/updates/updates.hpp"

namespace vx::updates {

void run_deferred_update(App& app) {
    auto updates = app.states().find<Updates>();
    if (!updates) return;
    if (capture_busy(app)) return;
    bool restart_install = false;
    bool put_off = false;
    {
        std::lock_guard lock(updates->mutex);
        put_off = std::exchange(updates->check_put_off, false);
        if (updates->phase.word == PhaseWord::waiting) {
            updates->phase = UpdatePhase::downloading();
            restart_install = true;
        }
    }
    // A put-off check is dropped when an install restarts: the install checks again itself.
    if (restart_install) start_update_install(app);
    else if (put_off) asio::post(app.pool(), [&app] { check_for_update(app, false); });
    emit_update_state(app);
}

void on_recording_start(App& app) {
    auto updates = app.states().find<Updates>();
    if (!updates) return;
    std::shared_ptr<CancelToken> task;
    {
        std::lock_guard lock(updates->mutex);
        if (updates->phase.word != PhaseWord::downloading) return;
        updates->phase = UpdatePhase::of(PhaseWord::waiting);
        // Taking the token out leaves no current task, so a later restart finds nothing to cancel.
        task = std::exchange(updates->install_task, nullptr);
    }
    if (task) task->cancelled = true;
    emit_update_state(app);
}

void note_exit_code(App& app, int code) {
    auto updates = app.states().find<Updates>();
    if (!updates) return;
    std::lock_guard lock(updates->mutex);
    // Any other code clears the flag again.
    updates->relaunch = code == 2147483647;
}

}  // namespace vx::updates
