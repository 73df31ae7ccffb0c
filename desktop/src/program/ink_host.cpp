/*
 * Connects the ink module to the windows, the store, the tray, the Esc shortcut and the running
 * take's telemetry. ProgramInkHost holds only the App and a strand: its methods look up the state
 * they need on each call, and where it is missing they answer false, none or an empty list, or do
 * nothing. The methods about the take share with_take and with_telemetry, which run the read
 * inside CaptureState's with_running. register_ink wraps the host and a modifier key test in the
 * managed Ink state.
 */
#include "desktop/src/program/ink_host.hpp"

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/ink/ink.hpp"
#include "desktop/src/recording/capture_state.hpp"
#include "desktop/src/recording/session.hpp"
#include "desktop/src/shortcuts/actions.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/src/telemetry/pointer_telemetry.hpp"
#include "desktop/src/tray/tray.hpp"
#include "platform/hotkeys/held_keys.hpp"
#include "platform/shell/shell.hpp"

namespace vx::program {
namespace {

namespace shell = platform::shell;

// Serves both as the key asked of the store and as the member read from its answer, so the two
// always match.
constexpr const char* kCapturePrefsKey = "vestrolux_capture_prefs";

class ProgramInkHost final : public ink::InkHost {
public:
    explicit ProgramInkHost(App& app) : app_(app), escapes_(asio::make_strand(app.pool())) {}

    bool window_exists(std::string_view label) override {
        // The local shared pointer keeps the shell alive between the null test and the call.
        auto windows = shell_();
        return windows && windows->exists(label);
    }
    void set_ignore_mouse(std::string_view label, bool ignore) override {
        if (auto windows = shell_()) (void)windows->set_ignore_mouse(label, ignore);
    }
    void send(std::string_view label, std::string_view event, std::string_view payload_json) override {
        app_.emit_text_to(label, event, payload_json);
    }
    Result<void> open_layer(std::string_view label, const std::string& query) override {
        // A failure to open goes back to the caller, unlike in set_ignore_mouse and close_layer,
        // which drop their results.
        return app_windows::open_app_window(app_, app_windows::WindowKind::ink, label, query);
    }
    void close_layer(std::string_view label) override {
        if (auto windows = shell_()) (void)windows->close(label);
    }
    // The shell counts in physical pixels; layers and the recorded surface in logical ones.
    std::vector<Rect> monitors() override {
        std::vector<Rect> rects;
        auto windows = shell_();
        if (!windows) return rects;
        // Each monitor is divided by its own scale, position and size alike: x 3840 and width 3840
        // at scale 2 become 1920 and 1920.
        for (const auto& m : windows->monitors())
            rects.push_back({m.x / m.scale, m.y / m.scale, m.width / m.scale, m.height / m.scale});
        return rects;
    }
    bool composited() override {
        auto windows = shell_();
        return windows && windows->composited();
    }
    // The store answers an object of the keys asked for; the preferences are its one member.
    std::optional<std::string> capture_prefs() override {
        auto answer = store::store_read_key(app_, kCapturePrefsKey);
        if (!answer) return std::nullopt;
        // With exceptions off, malformed text gives a discarded value, so it ends as none like an
        // answer without the key. Otherwise only the inner value is returned, as JSON text.
        auto parsed = nlohmann::json::parse(*answer, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains(kCapturePrefsKey)) return std::nullopt;
        return parsed[kCapturePrefsKey].dump();
    }
    void tray_checks(std::optional<ink::InkTool> tool) override {
        auto tray = app_.states().find<tray::TrayMenu>();
        if (!tray) return;
        for (auto item : tray::kToolItems) {
            // Items without the "draw_" prefix keep their marks. Of the others only the one
            // matching the tool is checked, and with no tool all of them are cleared.
            if (!item.starts_with("draw_")) continue;
            (void)tray->menu().set_checked(item, tool && ink::tool_action(*tool) == item);
        }
    }
    // Esc's grab is a round trip to the X server and may not be made on the main thread; the strand
    // keeps the changes in order, and each one reads the state it is for when it runs.
    void escape_changed() override {
        asio::post(escapes_, [&app = app_] {
            auto ink = app.states().find<ink::Ink>();
            auto armed = ink ? ink->armed() : std::nullopt;
            // Only toggle mode holds Esc; another mode or nothing armed releases it. If ink is
            // armed and disarmed before the first task runs, both tasks find nothing armed and
            // both release, so a release can come without a hold before it.
            if (armed && armed->mode == ink::HoldMode::toggle) shortcuts::hold_escape(app, shortcuts::kInkToggle);
            else shortcuts::release_escape(app, shortcuts::kInkToggle);
        });
    }

    std::optional<std::string> take_name() override {
        return with_take([](const recording::RunningTake& take) { return std::optional(take.name); });
    }
    std::optional<Rect> recorded_surface() override {
        return with_telemetry([](telemetry::PointerTelemetry& log) -> std::optional<Rect> {
            auto area = log.recorded_area();
            if (!area) return std::nullopt;
            return Rect{area->left, area->top, area->width, area->height};
        });
    }
    std::optional<std::uint64_t> take_time() override {
        return with_telemetry([](telemetry::PointerTelemetry& log) { return log.take_time(); });
    }
    void record_mark(const MarkBuilder& build) override {
        with_telemetry([&](telemetry::PointerTelemetry& log) {
            // The telemetry supplies the recorded area and the builder makes the mark from it; the
            // lambda only turns the Area into the Rect that the builder takes.
            log.append_ink_mark_from(
                [&](const telemetry::Area& area) { return build(Rect{area.left, area.top, area.width, area.height}); });
            // with_telemetry needs an optional to answer none with; the value itself is not used
            // here.
            return std::optional<bool>(true);
        });
    }
    void pointer_ink(bool armed) override {
        with_telemetry([armed](telemetry::PointerTelemetry& log) {
            log.set_ink_armed(armed);
            return std::optional<bool>(true);
        });
    }

private:
    std::shared_ptr<shell::Shell> shell_() { return app_.states().find<shell::Shell>(); }

    // `read` must return an optional, because a missing state or take is answered with nullopt in
    // its place.
    template <class Read>
    auto with_take(Read read) -> decltype(read(std::declval<const recording::RunningTake&>())) {
        auto state = app_.states().find<recording::CaptureState>();
        if (!state) return std::nullopt;
        return state->with_running(
            [&](const std::optional<recording::RunningTake>& take) { return take ? read(*take) : std::nullopt; });
    }
    // `read` gets a reference that is meant for the length of the call only, so it should return
    // values and not keep the telemetry.
    template <class Read>
    auto with_telemetry(Read read) -> decltype(read(std::declval<telemetry::PointerTelemetry&>())) {
        auto state = app_.states().find<recording::CaptureState>();
        if (!state) return std::nullopt;
        return state->with_running([&](const std::optional<recording::RunningTake>& take) {
            // The dereference inside decltype is never evaluated; it only names the type, so an
            // empty optional is built. Both returns need that same type for the lambda's return
            // type to be deduced.
            if (!take || !take->session || !take->session->telemetry)
                return decltype(read(*take->session->telemetry))();
            return read(*take->session->telemetry);
        });
    }

    App& app_;
    // Runs the Esc changes one at a time on the App's pool, in the order they were posted.
    asio::strand<asio::thread_pool::executor_type> escapes_;
};

}  // namespace

void register_ink(App& app) {
    // Without a display the watchdog reads no key as down, which lets a lost release end the drawing.
    std::shared_ptr<platform::hotkeys::HeldKeys> keys;
    // The key test below copies this shared pointer, so the key reader lives as long as the test
    // does.
    if (auto opened = platform::hotkeys::open_held_keys()) keys = std::move(*opened);
    app.states().manage(std::make_shared<ink::Ink>(std::make_shared<ProgramInkHost>(app),
                                                   [keys] { return keys && keys->modifier_down(); }));
}

void stop_ink(App& app) {
    if (auto ink = app.states().find<ink::Ink>()) ink->stop();
}

}  // namespace vx::program
