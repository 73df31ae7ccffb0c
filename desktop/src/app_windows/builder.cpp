/*
 * Opens application windows by label and keeps the state that outlasts a single call.
 * open_app_window brings an existing window forward; otherwise it gathers placement inputs, makes
 * a spec, lets the spec listeners change it, builds the window, applies its traits and informs the
 * built listeners. BuilderState guards its lists with one mutex and uses a separate atomic flag to
 * allow a single tray follower at a time. Closing certain windows posts a task that opens the home
 * window again.
 */
#include "desktop/src/app_windows/builder.hpp"

#include <algorithm>
#include <chrono>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/placement.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/shell.hpp"

namespace vx::app_windows {
namespace {

using namespace std::chrono_literals;

constexpr auto kFollowInterval = 250ms;

auto logger() { return log::get("vestrolux_lib::app_windows"); }

// Turns a missing shell into an ordinary failure, so open_app_window can pass it on instead of
// dereferencing null.
Result<std::shared_ptr<platform::shell::Shell>> window_shell(App& app) {
    auto found = app.states().find<platform::shell::Shell>();
    if (!found) return std::unexpected(platform::shell::shell_failure("the window shell is not running"));
    return found;
}

// The store's answer for one key; absent without a store or when the read fails.
std::optional<std::string> stored_value(App& app, std::string_view key) {
    auto store = app.states().find<store::Store>();
    if (!store) return std::nullopt;
    auto text = store::store_read_keys(*store, std::vector<std::string>{std::string(key)});
    if (!text) return std::nullopt;
    return *text;
}

PlacementInputs placement_inputs(App& app, platform::shell::Shell& shell, const KindInfo& entry) {
    PlacementInputs inputs;
    auto physical = shell.monitors();
    inputs.monitors = enumerate_monitors(physical);
    // Uses the same monitor snapshot as the list above, so the pointer and the monitors describe
    // one layout.
    if (entry.has(Trait::on_pointer_monitor)) inputs.pointer = pointer_monitor(physical, shell.pointer());
    // Without a monitor every saved frame falls back to its default, so the store is not asked.
    if (!entry.saved_frame_key.empty() && !inputs.monitors.empty()) {
        inputs.saved_frame = stored_value(app, entry.saved_frame_key);
    }
    return inputs;
}

// Moves the popup only when the pointer crosses to another monitor, so a popup the person moved
// within its monitor stays where they put it. Ends when the tray window is gone.
struct TrayFollower {
    // Weak, so a pending timer does not keep the shell alive. The state is held shared because the
    // flag must still be cleared once the shell is gone.
    std::weak_ptr<platform::shell::Shell> weak_shell;
    std::shared_ptr<BuilderState> state;
    // The monitor index from the last look that found one. It starts empty, so the first look only
    // records where the pointer is.
    std::optional<std::size_t> remembered;

    bool operator()() {
        const auto label = info(WindowKind::tray).label;
        auto shell = weak_shell.lock();
        if (!shell || !shell->exists(label)) {
            // Clears the flag before ending; otherwise follow_pointer_monitor could not start a
            // new follower for the next tray window.
            state->stop_following();
            return false;
        }
        auto physical = shell->monitors();
        auto monitors = enumerate_monitors(physical);
        auto pointer = pointer_monitor(physical, shell->pointer());
        auto index = pointer ? monitor_holding(monitors, *pointer) : std::nullopt;
        // With the pointer on no known monitor the remembered index is kept, so coming back to the
        // same monitor does not move the popup.
        if (!index) return true;
        // Remembered 0 and now 1 moves the popup; 1 and 1 leaves it where it is.
        if (remembered && *remembered != *index) {
            if (auto position = tray_position(monitors, pointer)) (void)shell->set_position(label, *position);
        }
        // Updated even if the move failed, so the same crossing is not tried again.
        remembered = index;
        return true;
    }
};

Result<void> bring_forward(App& app, platform::shell::Shell& shell, const KindInfo& entry, std::string_view label,
                           const std::optional<std::string>& query) {
    // Such a window counts as opened without being shown, focused or navigated.
    if (entry.has(Trait::left_alone)) return {};
    if (query) {
        auto current = VX_TRY(shell.address(label));
        auto target = page_address(entry.kind, query);
        bool same_page = platform::shell::app_path(current) == target;
        // Navigation is skipped only when the kind has keeps_same_page and already shows the
        // target. Other kinds are navigated even to the address they are on; without a query the
        // page is left alone.
        if (!(entry.has(Trait::keeps_same_page) && same_page)) {
            VX_TRY_VOID(shell.navigate(label, std::string(platform::shell::kAppOrigin) + target));
        }
    }
    // Only a query that holds a rectangle changes the frame. Failed moves here and below are
    // ignored, since a misplaced window is still worth showing.
    if (entry.has(Trait::reframed_on_reopen) && query) {
        if (auto rect = query_rect(*query)) {
            (void)shell.set_position(label, rect->position());
            (void)shell.set_size(label, rect->size());
        }
    }
    // Positioned before show, so the popup appears on the pointer's monitor instead of jumping
    // there.
    if (entry.has(Trait::follows_pointer)) {
        auto physical = shell.monitors();
        if (auto position = tray_position(enumerate_monitors(physical), pointer_monitor(physical, shell.pointer()))) {
            (void)shell.set_position(label, *position);
        }
        // The earlier follower may have ended; if one still runs, this call changes nothing.
        follow_pointer_monitor(app);
    }
    (void)shell.unminimize(label);
    // Unlike the placement steps, a failure to show or focus is returned to the caller.
    VX_TRY_VOID(shell.show(label));
    VX_TRY_VOID(shell.focus(label));
    return {};
}

// The window already exists at this point, so failed steps are logged or ignored and the opening
// still succeeds.
void after_building(App& app, platform::shell::Shell& shell, const KindInfo& entry, std::string_view label) {
    if (entry.has(Trait::non_activating)) {
        if (auto done = shell.set_focusable(label, false); !done) {
            log::get("vestrolux_lib::fullscreen_panel")
                ->error("fullscreen panel: {} stays activating: {}", label, done.error().message);
        }
    }
    if (entry.has(Trait::click_through)) (void)shell.set_ignore_mouse(label, true);
    if (entry.has(Trait::catches_clicks)) (void)shell.set_ignore_mouse(label, false);
    if (entry.has(Trait::follows_pointer)) follow_pointer_monitor(app);
    if (entry.has(Trait::handle_listed)) {
        // A window without a native handle is not listed, though the built listeners below still
        // hear of it with an empty handle.
        if (auto handle = shell.native_handle(label)) app.state<BuilderState>().list_handle(label, *handle);
    }
    auto handle = shell.native_handle(label);
    // The label is a view and the kind a reference, so a listener that needs the label after its
    // call must copy it.
    app.state<BuilderState>().built(
        {.kind = entry, .label = label, .handle = handle ? std::optional(*handle) : std::nullopt});
}

}  // namespace

void BuilderState::list_handle(std::string_view label, std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    // Erasing first keeps one entry per label, so a rebuilt window does not leave its old handle
    // behind. The renewed entry moves to the end.
    std::erase_if(handles_, [&](const auto& entry) { return entry.first == label; });
    handles_.emplace_back(std::string(label), handle);
}

// Returns a copy, so callers can walk the list without the lock while windows come and go.
std::vector<std::pair<std::string, std::uint64_t>> BuilderState::handles() const {
    std::lock_guard lock(mutex_);
    return handles_;
}

void BuilderState::forget_handle(std::string_view label) {
    std::lock_guard lock(mutex_);
    std::erase_if(handles_, [&](const auto& entry) { return entry.first == label; });
}

void BuilderState::mark_handed_off(std::string_view label) {
    std::lock_guard lock(mutex_);
    handed_off_.emplace(label);
}

// Finding and erasing happen under one lock, so one mark excuses one close even if two threads ask
// at once.
bool BuilderState::take_handed_off(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto found = handed_off_.find(label);
    if (found == handed_off_.end()) return false;
    handed_off_.erase(found);
    return true;
}

void BuilderState::on_window_spec(WindowSpecListener listener) {
    std::lock_guard lock(mutex_);
    // Shared pointers make the copy in prepare cheap and keep each listener alive while it is
    // being called.
    spec_listeners_.push_back(std::make_shared<const WindowSpecListener>(std::move(listener)));
}

void BuilderState::on_window_built(WindowBuiltListener listener) {
    std::lock_guard lock(mutex_);
    built_listeners_.push_back(std::make_shared<const WindowBuiltListener>(std::move(listener)));
}

// The lists are copied under the lock and called outside it, so a listener may open windows or register.
void BuilderState::prepare(platform::shell::WindowSpec& spec) const {
    auto listeners = [&] {
        std::lock_guard lock(mutex_);
        return spec_listeners_;
    }();
    // A listener registered during this loop is not in the copy and first hears of the next
    // window.
    for (const auto& listener : listeners) (*listener)(spec);
}

void BuilderState::built(const BuiltWindow& window) const {
    auto listeners = [&] {
        std::lock_guard lock(mutex_);
        return built_listeners_;
    }();
    for (const auto& listener : listeners) (*listener)(window);
}

// Has to run before modules register listeners: on_window_spec and on_window_built drop a listener
// when this state is absent.
void register_app_windows_states(App& app) { app.states().manage(std::make_shared<BuilderState>()); }

void on_window_spec(App& app, WindowSpecListener listener) {
    if (auto state = app.states().find<BuilderState>()) state->on_window_spec(std::move(listener));
}

void on_window_built(App& app, WindowBuiltListener listener) {
    if (auto state = app.states().find<BuilderState>()) state->on_window_built(std::move(listener));
}

Result<void> open_app_window(App& app, WindowKind kind, std::string_view label,
                             const std::optional<std::string>& query) {
    auto shell = VX_TRY(window_shell(app));
    const auto& entry = info(kind);
    // The label decides, not the kind, so one kind can have several windows under different
    // labels.
    if (shell->exists(label)) return bring_forward(app, *shell, entry, label, query);
    auto spec = window_spec(kind, label, query, placement_inputs(app, *shell, entry));
    // Must come before build, as listeners change the spec the window is made from.
    app.state<BuilderState>().prepare(spec);
    VX_TRY_VOID(shell->build(spec));
    after_building(app, *shell, entry, label);
    return {};
}

std::vector<std::pair<std::string, std::uint64_t>> main_window_handles(App& app) {
    return app.state<BuilderState>().handles();
}

void forget_main_window(App& app, std::string_view label) { app.state<BuilderState>().forget_handle(label); }

void return_home_after_close(App& app, std::string_view label, bool quitting) {
    auto kind = kind_of_label(label);
    if (!kind || !info(*kind).has(Trait::returns_home)) return;
    // The mark is taken before quitting is tested, so it is used up either way and cannot affect a
    // later close of the same label.
    if (app.state<BuilderState>().take_handed_off(label) || quitting) return;
    auto shell = app.states().find<platform::shell::Shell>();
    // Handed to the shell's loop instead of opened here. The task captures app by reference, so
    // app must outlive it; the closed window's label is not captured, as its view may be gone by
    // then.
    bool posted = shell && shell->post([&app] {
        if (auto opened = open_app_window(app, WindowKind::home, info(WindowKind::home).label); !opened) {
            logger()->error("could not return to the home: {}", opened.error().message);
        }
    });
    // Covers both a missing shell and a loop that refused the task.
    if (!posted) logger()->error("could not return to the home: {}", platform::shell::loop_gone_text());
}

void follow_pointer_monitor(App& app) {
    auto shell = app.states().find<platform::shell::Shell>();
    auto state = app.states().find<BuilderState>();
    // start_following comes last, so the flag is not taken when the shell or the state is missing.
    if (!shell || !state || !state->start_following()) return;
    // If the timer cannot be posted the flag is given back; otherwise no later call could start a
    // follower.
    if (!shell->post_after(kFollowInterval, TrayFollower{shell, state, std::nullopt})) state->stop_following();
}

}  // namespace vx::app_windows
