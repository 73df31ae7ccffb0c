// The file dialogs of exports and picks, shown by the GTK thread for the calling window while the
// command's worker waits for the person.
#include <future>

#include <fmt/format.h>

#include "desktop/src/exchange/dialogs.hpp"
#include "desktop/src/exchange/exchange.hpp"
#include "platform/file_dialogs/file_dialogs.hpp"
#include "platform/shell/shell.hpp"

namespace vx::exchange {
namespace fs = std::filesystem;

namespace {

// Turns the callback-style dialogs into blocking calls. Each method makes a promise, wraps the
// dialog call in a callable that fulfils it, and lets show() post that callable to the GTK thread
// and wait for the answer.
class ShellDialogs final : public FileDialogs {
public:
    explicit ShellDialogs(App& app) : app_(app) {}

    Result<std::optional<fs::path>> choose_save_path(std::string_view label, std::string_view proposed_name) override {
        // The promise is shared because the callable and the dialog's callback are copied around,
        // while a promise itself can only be moved.
        auto promise = std::make_shared<std::promise<std::optional<fs::path>>>();
        const std::string name(proposed_name);
        return show<std::optional<fs::path>>(label, promise, [promise, name](std::uint64_t parent) {
            platform::file_dialogs::show_save(parent, name,
                                              [promise](auto chosen) { promise->set_value(std::move(chosen)); });
        });
    }

    Result<std::vector<fs::path>> choose_files(std::string_view label, const OpenDialogSpec& spec) override {
        auto promise = std::make_shared<std::promise<std::vector<fs::path>>>();
        const platform::file_dialogs::OpenSpec open{spec.title, spec.filter_name, spec.extensions, spec.multiple};
        return show<std::vector<fs::path>>(label, promise, [promise, open](std::uint64_t parent) {
            platform::file_dialogs::show_open(parent, open,
                                              [promise](auto chosen) { promise->set_value(std::move(chosen)); });
        });
    }

private:
    // No lock is held while the worker waits: the GTK thread may run any command meanwhile.
    template <class T, class Show>
    Result<T> show(std::string_view label, const std::shared_ptr<std::promise<T>>& promise, const Show& open_dialog) {
        auto shell = app_.states().find<platform::shell::Shell>();
        if (!shell) return std::unexpected(platform::shell::shell_failure(fmt::format("window not found: {}", label)));
        // The window is looked up before anything is posted, so an unknown label fails without
        // opening a dialog.
        const auto parent = VX_TRY(shell->native_handle(label));
        // The future is taken before posting, since the GTK thread may answer as soon as the
        // callable is queued.
        auto answer = promise->get_future();
        // A refused post means no dialog will open, so this returns at once instead of waiting.
        if (!shell->post([open_dialog, handle = parent] { open_dialog(handle); })) {
            return std::unexpected(platform::shell::shell_failure(platform::shell::loop_gone_text()));
        }
        try {
            // Blocks until the callback sets the value. It must not be called on the GTK thread,
            // which would then wait for a callable that only it can run.
            return answer.get();
        } catch (const std::future_error&) {
            return std::unexpected(platform::shell::shell_failure(platform::shell::loop_gone_text()));
        }
    }

    // Held by reference, so the App must outlive this object.
    App& app_;
};

}  // namespace

void register_shell_dialogs(App& app) {
    // Stored under the interface type, so commands can look up FileDialogs without knowing this
    // class.
    app.states().manage_if_absent(std::shared_ptr<FileDialogs>(std::make_shared<ShellDialogs>(app)));
}

}  // namespace vx::exchange
