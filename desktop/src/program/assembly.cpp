/*
 * Fills the App in two passes: register_states puts the shared objects into app.states(), where
 * they are found by type, and bind_commands lets each module bind its command names. The modules
 * are joined here by callbacks that look a state up when they are called, so a callback may need a
 * state that is registered further down. Order matters where a registration itself reads a state,
 * or must come before another module registers its own. The callbacks hold the App by reference,
 * so it has to outlive them.
 */
#include "desktop/src/program/assembly.hpp"

#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/analytics/analytics.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/app_windows/kept_frames.hpp"
#include "desktop/src/appearance/system_accent.hpp"
#include "desktop/src/bubble/bubble.hpp"
#include "desktop/src/capture/commands.hpp"
#include "desktop/src/compose/commands.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/edits/commands.hpp"
#include "desktop/src/exchange/exchange.hpp"
#include "desktop/src/fmp4/commands.hpp"
#include "desktop/src/ink/commands.hpp"
#include "desktop/src/media/commands.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/move.hpp"
#include "desktop/src/models/setup.hpp"
#include "desktop/src/notify/hooks.hpp"
#include "desktop/src/oauth/commands.hpp"
#include "desktop/src/overlays/overlays.hpp"
#include "desktop/src/permissions/permissions.hpp"
#include "desktop/src/program/assistant_hints.hpp"
#include "desktop/src/program/core_commands.hpp"
#include "desktop/src/program/export_notices.hpp"
#include "desktop/src/program/ink_host.hpp"
#include "desktop/src/program/recording_host.hpp"
#include "desktop/src/program/run_events.hpp"
#include "desktop/src/program/start_args.hpp"
#include "desktop/src/publish/commands.hpp"
#include "desktop/src/publish/facebook_connect.hpp"
#include "desktop/src/publish/facebook_pages.hpp"
#include "desktop/src/recording/capture_state.hpp"
#include "desktop/src/scroll/commands.hpp"
#include "desktop/src/scroll/session.hpp"
#include "desktop/src/shortcuts/actions.hpp"
#include "desktop/src/shortcuts/commands.hpp"
#include "desktop/src/shortcuts/grab_service.hpp"
#include "desktop/src/sound/commands.hpp"
#include "desktop/src/store/commands.hpp"
#include "desktop/src/subject/subject.hpp"
#include "desktop/src/teleprompter/teleprompter.hpp"
#include "desktop/src/transcribe/setup.hpp"
#include "desktop/src/tray/tray.hpp"
#include "desktop/src/updates/updates.hpp"
#include "desktop/src/video_encoder/commands.hpp"
#include "desktop/src/voice_over/commands.hpp"
#include "desktop/src/wallpapers/wallpapers.hpp"

namespace vx::program {

// Move a line here only after checking what its registration looks up at once and what it leaves
// until it is called; only the second kind is free of the order.
void register_states(App& app) {
    app.states().manage(std::make_shared<RunState>());
    app.states().manage(std::make_shared<config::AssetScope>(app.paths()));
    app.states().manage(std::make_shared<media::MediaMove>());
    app.states().manage(std::make_shared<media::PickedFolders>());
    // Has to stay ahead of the exchange states, which bring a poster that only logs when none is
    // registered yet.
    register_export_notices(app);
    exchange::register_exchange_states(app);
    // Managed under the interface type, so a lookup of PersonAsker finds the dialog version
    // without naming it.
    app.states().manage<ai_bridge::PersonAsker>(std::make_shared<ai_bridge::DialogPersonAsker>(app));
    // The builder's state first: appearance and capture register with it for every new window.
    app_windows::register_app_windows_states(app);
    appearance::register_appearance_states(app);
    capture::register_capture_states(app);
    overlays::register_overlay_states(app);
    updates::register_updates_state(app, updates::default_config());
    // The export poster registered above keeps only the App and calls the notification service
    // when a notice comes, so the centre can follow it here.
    app.states().manage(std::make_shared<notify::NoticeCenter>(notify::program_notice_hooks(app)));
    // The bindings take the grab service, built over the App's pool, and a callback that passes
    // the action and its pressed flag on to the shortcut actions.
    app.states().manage(std::make_shared<shortcuts::Bindings>(
        shortcuts::grab_service(app.pool()),
        [&app](std::string_view action, bool pressed) { shortcuts::on_hold_shortcut(app, action, pressed); }));
    app.states().manage(std::make_shared<shortcuts::EscapeHolders>());
    app.states().manage(std::make_shared<scroll::ScrollCapture>());
    // Comes before the recording states without harm: the ink host looks CaptureState up on each
    // call and answers none while it is not there.
    register_ink(app);
    // Recording is handed scroll capture as callbacks. They act when called and not here, so auto
    // scroll can be registered further down.
    recording::register_recording_states(app, {.escape = [&app] { scroll::escape_scroll_capture(app); },
                                               .running = [&app] { return scroll::scroll_capture_running(app); },
                                               .auto_scroll_running = [&app] { return scroll::auto_scroll_on(app); },
                                               .start_auto_scroll = [&app] { scroll::start_auto_scroll_toggle(app); },
                                               .stop_auto_scroll = [&app] { scroll::stop_auto_scroll(app); }});
    // Must follow the recording states: it looks CaptureState up at once and registers nothing
    // when it finds none.
    register_recording_hints(app);
    bubble::register_bubble_states(app, {.recording =
                                             [&app] {
                                                 auto state = app.states().find<recording::CaptureState>();
                                                 // A start that is still pending counts as recording
                                                 // too, so the bubble's answer is already true before
                                                 // the take runs.
                                                 return state && (state->take_running() || state->start_pending());
                                             },
                                         .camera_recording =
                                             [&app] {
                                                 auto state = app.states().find<recording::CaptureState>();
                                                 return state && state->camera_only_take();
                                             }});
    app_windows::register_frame_savers(app);
    sound::register_sound_states(app);
    // Auto scroll gets two callbacks: the first tells whether a take is being recorded right now,
    // the second keeps the tray's check mark in step.
    scroll::register_auto_scroll(
        app,
        [&app] {
            auto state = app.states().find<recording::CaptureState>();
            // A paused take answers false. The take arrives as an optional that may be empty, so
            // it is tested before is_paused is asked.
            return state && state->with_running([](const auto& take) { return take && !take->is_paused(); });
        },
        [&app](bool checked) {
            // A run ends by itself too (Esc, the person's own wheel): the mark follows every start and end.
            if (auto tray = app.states().find<tray::TrayMenu>()) (void)tray->menu().set_checked("auto_scroll", checked);
        });
    voice_over::register_voice_over_states(app);
    video_encoder::register_video_encoder_states(app);
    compose::register_compose_states(app);
    oauth::register_oauth_states(app);
}

// Binding stores a body under a name and runs nothing. The overlay and core bodies look their
// states up when invoked, so a state missing at that time shows in the command's answer and not
// here.
void bind_commands(App& app) {
    store::bind_store_commands(app);
    edits::bind_edits_commands(app);
    publish::bind_publish_commands(app);
    app_windows::bind_app_windows_commands(app);
    media::bind_media_commands(app);
    exchange::bind_exchange_commands(app);
    ai_bridge::bind_ai_bridge_commands(app);
    capture::bind_capture_commands(app);
    overlays::bind_overlay_commands(app);
    scroll::bind_scroll_commands(app);
    recording::bind_recording_commands(app);
    sound::bind_sound_commands(app);
    fmp4::bind_fmp4_commands(app);
    ink::bind_ink_commands(app);
    subject::bind_subject_commands(app);
    voice_over::bind_voice_over_commands(app);
    video_encoder::bind_video_encoder_commands(app);
    compose::bind_compose_commands(app);
    bubble::bind_bubble_commands(app);
    teleprompter::bind_teleprompter_commands(app);
    notify::bind_notify_commands(app);
    shortcuts::bind_shortcut_commands(app);
    tray::bind_tray_commands(app);
    permissions::bind_permission_commands(app);
    // The core's own commands sit in this namespace, hence the call without a module name.
    bind_core_commands(app);
    analytics::bind_analytics_commands(app);
    // The update module is given relaunch_into as an argument, so a relaunch after an update takes
    // the same path as `app_relaunch`.
    updates::bind_update_commands(app, relaunch_into);
    models::bind_models_commands(app);
    transcribe::bind_transcribe_commands(app);
    oauth::bind_oauth_commands(app);
    publish::bind_facebook_connect_commands(app);
    publish::bind_facebook_pages_commands(app);
    wallpapers::bind_wallpaper_commands(app);
}

}  // namespace vx::program
