/*
 * Binds the two page commands that open and close the teleprompter window, and tells the pages its
 * state as a boolean on one event. Opening emits true from the command itself, while false comes
 * only from teleprompter_destroyed, so the close command answers without announcing anything.
 */
#include "desktop/src/teleprompter/teleprompter.hpp"

#include "desktop/src/app_windows/builder.hpp"
#include "platform/shell/shell.hpp"

namespace vx::teleprompter {
namespace {

constexpr std::string_view kOpenEvent = "teleprompter://open";

std::shared_ptr<platform::shell::Shell> shell_of(App& app) { return app.states().find<platform::shell::Shell>(); }

Outcome null_or(Result<void> done) {
    if (!done) return std::unexpected(Refusal(std::move(done).error()));
    return Answer(Json(nullptr));
}

}  // namespace

void bind_teleprompter_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("teleprompter_open", [](Invocation& call) -> Outcome {
        // The builder hands an open teleprompter back untouched; the pages hear "open" again either way.
        auto opened = app_windows::open_app_window(call.app(), app_windows::WindowKind::teleprompter, kLabel);
        if (!opened) return null_or(std::move(opened));
        call.app().emit(kOpenEvent, true);
        return Answer(Json(nullptr));
    });
    commands.bind("teleprompter_close", [](Invocation& call) -> Outcome {
        auto shell = shell_of(call.app());
        // With no window, or no shell managed, the answer is null just as after a successful
        // close, so closing twice is no error.
        if (!shell || !shell->exists(kLabel)) return Answer(Json(nullptr));
        return null_or(shell->close(kLabel));
    });
}

void teleprompter_destroyed(App& app) { app.emit(kOpenEvent, false); }

}  // namespace vx::teleprompter
