#include "desktop/src/app_windows/builder.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "desktop/src/app_windows/placement.hpp"
#include "desktop/src/appearance/wiring.hpp"
#include "common/log/log.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/shell.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::app_windows {
namespace {

auto logger() { return log::get("vestrolux_lib::app_windows"); }

struct MainHandles {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::uint64_t>> entries;
};

MainHandles& main_handles() {
    static MainHandles handles;
    return handles;
}

struct HandedOff {
    std::mutex mutex;
    std::set<std::string, std::less<>> labels;
};

HandedOff& handed_off() {
    static HandedOff set;
    return set;
}

std::atomic<bool> g_following{false};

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

PlacementInputs placement_inputs(App& app, platform::shell::Shell& shell, WindowKind kind) {
    using enum WindowKind;
    PlacementInputs inputs;
    auto physical = shell.monitors();
    inputs.monitors = enumerate_monitors(physical);
    if (kind == settings || kind == tray || kind == teleprompter) {
        inputs.pointer = pointer_monitor(physical, shell.pointer());
    }
    if (kind == bubble) inputs.bubble = stored_value(app, kBubbleKey);
    if (kind == camera) inputs.camera = stored_value(app, kCameraKey);
    if (kind == teleprompter && !inputs.monitors.empty()) inputs.teleprompter = stored_value(app, kTeleprompterKey);
    return inputs;
}

bool reframed_from_query(WindowKind kind) {
    using enum WindowKind;
    return kind == region || kind == outline || kind == picker || kind == scroll || kind == scroll_preview;
}

bool registers_handle(WindowKind kind) {
    using enum WindowKind;
    return kind == home || kind == settings || kind == studio || kind == recorder || kind == permissions ||
           kind == update || kind == about || kind == tray;
}

Result<void> bring_forward(App& app, platform::shell::Shell& shell, WindowKind kind, std::string_view label,
                           const std::optional<std::string>& query) {
    using enum WindowKind;
    if (kind == worker || kind == agent || kind == bubble || kind == teleprompter) return {};
    if (query) {
        auto current = VX_TRY(shell.address(label));
        auto target = page_address(kind, query);
        // The studio keeps its state when asked again for the page it already shows.
        bool same_page = platform::shell::app_path(current) == target;
        if (!(kind == studio && same_page)) {
            VX_TRY_VOID(shell.navigate(label, std::string(platform::shell::kAppOrigin) + target));
        }
    }
    if (reframed_from_query(kind) && query) {
        if (auto rect = query_rect(*query)) {
            (void)shell.set_position(label, {rect->x, rect->y});
            (void)shell.set_size(label, {rect->w, rect->h});
        }
    }
    if (kind == tray) {
        auto physical = shell.monitors();
        if (auto position = tray_position(enumerate_monitors(physical), pointer_monitor(physical, shell.pointer()))) {
            (void)shell.set_position(label, *position);
        }
        follow_pointer_monitor(app);
    }
    (void)shell.unminimize(label);
    VX_TRY_VOID(shell.show(label));
    VX_TRY_VOID(shell.focus(label));
    return {};
}

void after_building(App& app, platform::shell::Shell& shell, WindowKind kind, std::string_view label) {
    using enum WindowKind;
    if (label == "panel" || label == "bubble" || label == "teleprompter") {
        if (auto done = shell.set_focusable(label, false); !done) {
            log::get("vestrolux_lib::fullscreen_panel")
                ->error("fullscreen panel: {} stays activating: {}", label, done.error().message);
        }
    }
    if (kind == outline || kind == scroll_preview || kind == countdown || kind == ink) {
        (void)shell.set_ignore_mouse(label, true);
    }
    if (kind == region) (void)shell.set_ignore_mouse(label, false);
    if (kind == tray) follow_pointer_monitor(app);
    if (registers_handle(kind)) {
        if (auto handle = shell.native_handle(label)) {
            auto& handles = main_handles();
            std::lock_guard lock(handles.mutex);
            std::erase_if(handles.entries, [&](const auto& entry) { return entry.first == label; });
            handles.entries.emplace_back(std::string(label), *handle);
        }
    }
    appearance::theme_new_window(app, info(kind).label, label);
}

void follow_loop(std::weak_ptr<platform::shell::Shell> weak) {
    pthread_setname_np(pthread_self(), "tray-follow");
    std::optional<std::size_t> remembered;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        auto shell = weak.lock();
        if (!shell || !shell->exists("tray")) break;
        auto physical = shell->monitors();
        auto monitors = enumerate_monitors(physical);
        auto pointer = pointer_monitor(physical, shell->pointer());
        if (!pointer) continue;
        auto found = std::find_if(monitors.begin(), monitors.end(),
                                  [&](const MonitorInfo& m) { return m.rect.contains(pointer->x, pointer->y); });
        if (found == monitors.end()) continue;
        auto index = static_cast<std::size_t>(found - monitors.begin());
        if (remembered && *remembered != index) {
            (void)shell->set_position("tray", {found->work.x + 24, found->work.y + found->work.height - 248 - 24});
        }
        remembered = index;
    }
    g_following = false;
}

}  // namespace

Result<void> open_app_window(App& app, WindowKind kind, std::string_view label,
                             const std::optional<std::string>& query) {
    auto shell = VX_TRY(window_shell(app));
    if (shell->exists(label)) return bring_forward(app, *shell, kind, label, query);
    auto spec = window_spec(kind, label, query, placement_inputs(app, *shell, kind));
    // Every document the window loads starts with the colour of this moment; the page-load hook brings
    // it to the colour current when the load finishes.
    auto accent = appearance::current_accent(app);
    spec.accent = appearance::colour_hex(accent);
    spec.init_scripts.push_back(appearance::accent_script(accent));
    VX_TRY_VOID(shell->build(spec));
    after_building(app, *shell, kind, label);
    return {};
}

std::vector<std::pair<std::string, std::uint64_t>> main_window_handles() {
    auto& handles = main_handles();
    std::lock_guard lock(handles.mutex);
    return handles.entries;
}

void forget_main_window(std::string_view label) {
    auto& handles = main_handles();
    std::lock_guard lock(handles.mutex);
    std::erase_if(handles.entries, [&](const auto& entry) { return entry.first == label; });
}

void mark_handed_off(std::string_view label) {
    auto& set = handed_off();
    std::lock_guard lock(set.mutex);
    set.labels.emplace(label);
}

bool take_handed_off(std::string_view label) {
    auto& set = handed_off();
    std::lock_guard lock(set.mutex);
    auto found = set.labels.find(label);
    if (found == set.labels.end()) return false;
    set.labels.erase(found);
    return true;
}

void return_home_after_close(App& app, std::string_view label, bool quitting) {
    if (label != "recorder" && label != "camera") return;
    if (take_handed_off(label) || quitting) return;
    auto shell = app.states().find<platform::shell::Shell>();
    bool posted = shell && shell->post([&app] {
        if (auto opened = open_app_window(app, WindowKind::home, "home"); !opened) {
            logger()->error("could not return to the home: {}", opened.error().message);
        }
    });
    if (!posted) logger()->error("could not return to the home: {}", platform::shell::loop_gone_text());
}

void follow_pointer_monitor(App& app) {
    auto shell = app.states().find<platform::shell::Shell>();
    if (!shell || g_following.exchange(true)) return;
    try {
        std::thread(follow_loop, std::weak_ptr<platform::shell::Shell>(shell)).detach();
    } catch (const std::system_error&) {
        g_following = false;
    }
}

}  // namespace vx::app_windows
