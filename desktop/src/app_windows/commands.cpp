#include "desktop/src/app_windows/builder.hpp"
#include "common/log/log.hpp"
#include "platform/shell/shell.hpp"

namespace vx::app_windows {
namespace {

std::expected<WindowKind, Refusal> kind_argument(Invocation& call) {
    auto word = call.text("kind");
    auto kind = parse_kind(word);
    if (!kind) return std::unexpected(Refusal(call.argument_problem("kind", unknown_kind_text(word))));
    return *kind;
}

Outcome answer(Result<void> done) {
    if (!done) return std::unexpected(Refusal(std::move(done).error()));
    return Answer(Json(nullptr));
}

std::shared_ptr<platform::shell::Shell> window_shell(Invocation& call) { return call.app().states().find<platform::shell::Shell>(); }

CommandFailure no_shell() { return platform::shell::shell_failure("the window shell is not running"); }

}  // namespace

void bind_app_windows_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("window_open", [](Invocation& call) -> Outcome {
        auto kind = kind_argument(call);
        if (!kind) return std::unexpected(kind.error());
        return answer(open_app_window(call.app(), *kind, info(*kind).label, call.optional_text("query")));
    });
    commands.bind("window_is_open", [](Invocation& call) -> Outcome {
        auto kind = kind_argument(call);
        if (!kind) return std::unexpected(kind.error());
        auto shell = window_shell(call);
        return Answer(Json(shell && shell->exists(info(*kind).label)));
    });
    commands.bind("window_close_self", [](Invocation& call) -> Outcome {
        auto shell = window_shell(call);
        if (!shell) return answer(std::unexpected(no_shell()));
        return answer(shell->destroy(call.label()));
    });
    commands.bind("window_hand_off", [](Invocation& call) -> Outcome {
        auto shell = window_shell(call);
        if (!shell) return answer(std::unexpected(no_shell()));
        mark_handed_off(call.label());
        auto done = shell->destroy(call.label());
        if (!done) {
            take_handed_off(call.label());
            log::get("vestrolux_lib::app_windows")->warn("could not hand off {}: {}", call.label(), done.error().message);
        }
        return answer(std::move(done));
    });
    commands.bind("window_make_key", [](Invocation& call) -> Outcome {
        auto shell = window_shell(call);
        if (!shell) return answer(std::unexpected(no_shell()));
        return answer(shell->focus(call.label()));
    });
}

}  // namespace vx::app_windows
