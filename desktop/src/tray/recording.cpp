// The tray during a recording: the record and pause items, the recording tools and the icon's title
// follow the state the recording control reports; and the stop request pages and shortcuts send.
#include <array>

#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/tray/tray.hpp"
#include "platform/shell/shell.hpp"

namespace vx::tray {
namespace {

// What the menu shows in one recording state; an empty optional takes the items out of the menu
// instead of disabling them.
struct StateLook {
    std::string_view record_label;
    bool record_enabled;
    std::optional<std::string_view> pause_label;  // none: not in the menu
    std::optional<bool> tools_enabled;            // none: not in the menu
};

const StateLook& look_of(TrayRecordingState state) {
    static const std::array<StateLook, 4> looks = {{
        {"Start Recording", true, std::nullopt, std::nullopt},
        {"Stop Recording", true, "Pause Recording", true},
        {"Stop Recording", true, "Resume Recording", false},
        {"Saving Recording…", false, std::nullopt, std::nullopt},
    }};
    // The state's numeric value picks the row, so the rows must keep the order of the enumerators,
    // and a new state needs a row here.
    return looks[static_cast<std::size_t>(state)];
}

void show_pause(platform::tray::Menu& menu, std::string_view label) {
    (void)menu.set_label(kPauseItem, std::string(label));
    // Once the item is in the menu only its label changes, as between Pause and Resume.
    if (menu.contains(kPauseItem)) return;
    auto record = menu.position(kRecordItem);
    // Pause goes directly below the record item, or to the top when that item is not in the menu.
    auto inserted = menu.insert(kPauseItem, record ? *record + 1 : 0);
    if (!inserted) log::get(kLogTarget)->warn("tray: could not show Pause: {}", inserted.error());
}

void hide_pause(platform::tray::Menu& menu) {
    if (!menu.contains(kPauseItem)) return;
    if (auto removed = menu.remove(kPauseItem); !removed)
        log::get(kLogTarget)->warn("tray: could not hide Pause: {}", removed.error());
}

void show_tools(platform::tray::Menu& menu, bool enabled) {
    for (auto tool : kToolItems) {
        (void)menu.set_enabled(tool, enabled);
        // Disabled tools also lose their check marks, so a paused recording shows none as active.
        if (!enabled) (void)menu.set_checked(tool, false);
    }
    // With the separator in place the tools count as shown, and the marks and enabled states set
    // above are all that changes.
    if (menu.contains(kToolsSeparator)) return;
    // The tools hang below Pause, so show_pause has to run before this; without Pause in the menu
    // they are not inserted.
    auto pause = menu.position(kPauseItem);
    if (!pause) return;
    // With Pause at 6 the separator goes to 7 and the tools to 8, 9 and on. The first failed
    // insert ends the loop and is the one logged.
    auto at = *pause + 1;
    auto inserted = menu.insert(kToolsSeparator, at);
    for (auto tool : kToolItems) {
        if (!inserted) break;
        inserted = menu.insert(tool, ++at);
    }
    if (!inserted) log::get(kLogTarget)->warn("tray: could not show the recording tools: {}", inserted.error());
}

// The separator says whether the tools are shown: they enter with it and leave after it.
void hide_tools(platform::tray::Menu& menu) {
    if (!menu.contains(kToolsSeparator)) return;
    (void)menu.remove(kToolsSeparator);
    for (auto tool : kToolItems) {
        (void)menu.set_checked(tool, false);
        // A tool can be absent although the separator was there, when an earlier insert failed
        // midway.
        if (!menu.contains(tool)) continue;
        if (auto removed = menu.remove(tool); !removed)
            log::get(kLogTarget)->warn("tray: could not hide a recording tool: {}", removed.error());
    }
}

constexpr std::string_view kStopEvent = "recording://stop-requested";

}  // namespace

// A recording state takes precedence over the uploads: their text appears only when idle.
std::string tray_title(TrayRecordingState state, const std::optional<std::string>& upload_text) {
    switch (state) {
        case TrayRecordingState::recording: return "Vestrolux — recording";
        case TrayRecordingState::paused: return "Vestrolux — recording paused";
        case TrayRecordingState::saving: return "Vestrolux — saving the recording";
        case TrayRecordingState::idle: break;
    }
    if (!upload_text) return std::string(kProgramTitle);
    return std::string(kProgramTitle) + " — " + *upload_text;
}

// Copies both values under the lock and sets the title after releasing it, so tooltip_mutex is not
// held while the icon's own mutex is taken.
void set_tray_title(TrayMenu& tray) {
    std::optional<std::string> upload_text;
    TrayRecordingState state{};
    {
        std::lock_guard lock(tray.tooltip_mutex);
        upload_text = tray.upload_text;
        state = tray.recording_state;
    }
    tray.set_icon_title(tray_title(state, upload_text));
}

void update_tray_for_recording(App& app, TrayRecordingState state) {
    auto tray = app.states().find<TrayMenu>();
    if (!tray) return;
    {
        std::lock_guard lock(tray->tooltip_mutex);
        // Stored before the title is set, because set_tray_title reads the state back from the
        // tray.
        tray->recording_state = state;
    }
    set_tray_title(*tray);

    auto& menu = tray->menu();
    const auto& look = look_of(state);
    (void)menu.set_label(kRecordItem, std::string(look.record_label));
    (void)menu.set_enabled(kRecordItem, look.record_enabled);
    // Pause is handled before the tools, which take their position from it.
    if (look.pause_label) show_pause(menu, *look.pause_label);
    else hide_pause(menu);
    if (look.tools_enabled) show_tools(menu, *look.tools_enabled);
    else hide_tools(menu);
}

// Tries the narrowest way first: cancel a start still pending, then tell the camera window, then
// the other recording pages, and last open the studio.
void request_recording_stop(App& app) {
    auto probe = app.states().find<RecordingProbe>();
    if (probe && probe->cancel_pending_start()) return;
    auto shell = app.states().find<platform::shell::Shell>();
    auto exists = [&](std::string_view label) { return shell && shell->exists(label); };
    if (probe && probe->records_camera() && exists("camera")) return app.emit_to("camera", kStopEvent, nullptr);
    // One existing window is enough: the event is emitted once and the function returns, however
    // many of the three are open.
    for (auto label : {"panel", "studio", "recorder"})
        if (exists(label)) return app.emit(kStopEvent, nullptr);
    // No page is there to receive the event, so the request travels in the text given to the new
    // studio window.
    auto opened = app_windows::open_app_window(app, app_windows::WindowKind::studio, "studio", "stopRecording=1");
    if (!opened)
        log::get(kLogTarget)->error("could not open the studio to stop the recording: {}", opened.error().message);
}

void bind_tray_commands(App& app) {
    // The command answers null whichever way the request went; a studio that fails to open shows
    // only in the log.
    app.commands().bind("recording_request_stop", [](Invocation& in) -> Outcome {
        request_recording_stop(in.app());
        return Json(nullptr);
    });
}

}  // namespace vx::tray
