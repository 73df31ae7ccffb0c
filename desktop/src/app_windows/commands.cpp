/*
 * Binds the commands that open, query, close and focus app windows. The handler for window_open
 * goes through open_app_window, while the others look the shell up when they are called, so
 * binding does not need it running. Two commands take a kind argument and find its label in the
 * kinds table; the other three act on the label that the call itself carries.
 */
#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "platform/shell/shell.hpp"

namespace vx::app_windows {
namespace {

// The argument reader knows the kind words, so a word that is not a kind is refused in argument order,
// before a later argument's shape is looked at.
ArgumentChecks kind_check() {
    // An empty optional accepts the word and a text refuses it. get_ref needs the value to be a
    // JSON string already.
    return {{"kind", [](const Json& value) -> std::optional<std::string> {
                 const auto& word = value.get_ref<const std::string&>();
                 if (parse_kind(word)) return std::nullopt;
                 return unknown_kind_text(word);
             }}};
}

// Checked before the body runs.
WindowKind kind_argument(Invocation& call) { return *parse_kind(call.text("kind")); }

// Success carries no value, so it becomes JSON null.
Outcome answer(Result<void> done) {
    if (!done) return std::unexpected(Refusal(std::move(done).error()));
    return Answer(Json(nullptr));
}

std::shared_ptr<platform::shell::Shell> window_shell(Invocation& call) {
    return call.app().states().find<platform::shell::Shell>();
}

CommandFailure no_shell() { return platform::shell::shell_failure("the window shell is not running"); }

}  // namespace

void bind_app_windows_commands(App& app) {
    auto& commands = app.commands();
    commands.bind(
        "window_open",
        [](Invocation& call) -> Outcome {
            auto kind = kind_argument(call);
            return answer(open_app_window(call.app(), kind, info(kind).label, call.optional_text("query")));
        },
        kind_check());
    commands.bind(
        "window_is_open",
        [](Invocation& call) -> Outcome {
            auto shell = window_shell(call);
            // Without a shell no window can be open, so this answers false where the commands
            // below refuse.
            return Answer(Json(shell && shell->exists(info(kind_argument(call)).label)));
        },
        kind_check());
    commands.bind("window_close_self", [](Invocation& call) -> Outcome {
        auto shell = window_shell(call);
        if (!shell) return answer(std::unexpected(no_shell()));
        return answer(shell->destroy(call.label()));
    });
    commands.bind("window_hand_off", [](Invocation& call) -> Outcome {
        auto shell = window_shell(call);
        if (!shell) return answer(std::unexpected(no_shell()));
        auto& state = call.app().state<BuilderState>();
        // The mark is set before destroy, so whatever runs while the window goes can already see
        // it. If destroy fails the mark is taken back, or it would outlast the attempt.
        state.mark_handed_off(call.label());
        auto done = shell->destroy(call.label());
        if (!done) {
            state.take_handed_off(call.label());
            log::get("vestrolux_lib::app_windows")
                ->warn("could not hand off {}: {}", call.label(), done.error().message);
        }
        // Moved only now, because the log line above still reads the error.
        return answer(std::move(done));
    });
    commands.bind("window_make_key", [](Invocation& call) -> Outcome {
        auto shell = window_shell(call);
        if (!shell) return answer(std::unexpected(no_shell()));
        return answer(shell->focus(call.label()));
    });
}

}  // namespace vx::app_windows
