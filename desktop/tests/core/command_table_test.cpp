/*
 * Compares the table of commands that pages can call with a full list kept here by hand, then
 * checks lookup by name and the form in which some commands take input and give answers. The
 * comparison runs over the table while the sizes are checked separately; equal sizes, no repeats
 * and no unknown name together mean that the two lists hold the same commands. Adding, removing or
 * renaming a command, or changing its mode, therefore needs a matching edit in this list.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "desktop/src/core/command_table.hpp"

namespace vx {
namespace {

// The mode can't be guessed from a related name: permissions_accessibility is sync while
// permissions_input_monitoring is async, so each command is written out with its own. Order in the
// list doesn't matter, since the map sorts by name.
TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
    // name -> mode, for every command (the count is checked below); a change here is a change of what pages may call.
    const std::map<std::string_view, Mode> expected = {
        {"ai_capture_busy", Mode::sync},
        {"ai_job_progress", Mode::sync},
        {"ai_recording_owner", Mode::sync},
        {"app_relaunch", Mode::sync},
        {"cursor_location", Mode::sync},
        {"media_folder_use", Mode::sync},
        {"edits_delete", Mode::async},
        {"edits_get", Mode::async},
        {"edits_ids", Mode::async},
        {"edits_put", Mode::async},
        {"store_bytes_in_use", Mode::async},
        {"store_clear", Mode::async},
        {"store_get", Mode::async},
        {"store_remove", Mode::async},
        {"store_set", Mode::async},
        {"permissions_accessibility", Mode::sync},
        {"permissions_input_monitoring", Mode::async},
        {"permissions_open_settings", Mode::sync},
        {"permissions_request", Mode::async},
        {"permissions_request_accessibility", Mode::sync},
        {"permissions_request_input_monitoring", Mode::async},
        {"permissions_request_screen", Mode::async},
        {"permissions_status", Mode::sync},
        {"recording_request_stop", Mode::async},
        {"window_close_self", Mode::sync},
        {"window_hand_off", Mode::sync},
        {"window_is_open", Mode::sync},
        {"window_make_key", Mode::sync},
        {"window_open", Mode::async},
        {"capture_app_icon", Mode::async},
        {"capture_devices", Mode::async},
        {"capture_pointer_display", Mode::async},
        {"capture_preview", Mode::async},
        {"capture_screenshot", Mode::async},
        {"capture_screenshot_span", Mode::async},
        {"capture_target_info", Mode::async},
        {"capture_targets", Mode::async},
        {"outline_watch_start", Mode::sync},
        {"outline_watch_stop", Mode::sync},
        {"picker_close_all", Mode::sync},
        {"picker_open", Mode::async},
        {"recording_pause", Mode::async},
        {"recording_resume", Mode::async},
        {"recording_start", Mode::async},
        {"recording_status", Mode::sync},
        {"recording_stop", Mode::async},
        {"region_close_all", Mode::sync},
        {"region_open", Mode::async},
        {"window_picker_hit_test", Mode::async},
        {"media_repair_fragments", Mode::async},
        {"mic_input_volume", Mode::async},
        {"mic_input_volume_set", Mode::async},
        {"mic_meter_level", Mode::async},
        {"mic_meter_start", Mode::async},
        {"mic_meter_stop", Mode::async},
        {"compose_close", Mode::async},
        {"compose_flush", Mode::async},
        {"compose_frame", Mode::async},
        {"compose_frames", Mode::async},
        {"compose_open", Mode::async},
        {"compose_picture", Mode::async},
        {"compose_sound", Mode::async},
        {"video_encoder_available", Mode::async},
        {"video_encoder_close", Mode::async},
        {"video_encoder_flush", Mode::async},
        {"video_encoder_open", Mode::async},
        {"video_encoder_push", Mode::async},
        {"video_encoder_supports", Mode::async},
        {"voice_over_start", Mode::async},
        {"voice_over_stop", Mode::async},
        {"clipboard_copy_media", Mode::async},
        {"clipboard_copy_picture", Mode::async},
        {"clipboard_read_pasted", Mode::async},
        {"download_read", Mode::async},
        {"download_reveal", Mode::async},
        {"download_save", Mode::async},
        {"export_folder", Mode::sync},
        {"export_folder_reset", Mode::sync},
        {"export_folder_use", Mode::sync},
        {"file_dropped", Mode::async},
        {"file_import", Mode::async},
        {"file_pick", Mode::async},
        {"file_take_opened", Mode::sync},
        {"media_copy", Mode::async},
        {"media_delete", Mode::async},
        {"media_dir", Mode::sync},
        {"media_export", Mode::async},
        {"media_folder", Mode::sync},
        {"media_folder_contents", Mode::sync},
        {"media_folder_forget_previous", Mode::sync},
        {"media_folder_move", Mode::async},
        {"media_folder_move_cancel", Mode::sync},
        {"media_folder_previous", Mode::sync},
        {"media_folder_reset", Mode::sync},
        {"media_folder_writable", Mode::sync},
        {"media_has_audio", Mode::async},
        {"media_list", Mode::async},
        {"media_locate", Mode::async},
        {"media_read", Mode::async},
        {"media_reveal", Mode::async},
        {"media_stat", Mode::async},
        {"media_trash", Mode::async},
        {"media_usage", Mode::async},
        {"media_write", Mode::async},
        {"share_file", Mode::async},
        {"share_media", Mode::async},
        {"thumb_delete", Mode::async},
        {"thumb_missing", Mode::async},
        {"thumb_write", Mode::async},
        {"scroll_auto", Mode::async},
        {"scroll_preview", Mode::sync},
        {"scroll_start", Mode::async},
        {"scroll_stop", Mode::async},
        {"bubble_setting_up", Mode::sync},
        {"bubble_wanted", Mode::sync},
        {"ink_stroke", Mode::sync},
        {"ink_stroke_begin", Mode::sync},
        {"teleprompter_close", Mode::sync},
        {"teleprompter_open", Mode::async},
        {"notify_open_settings", Mode::async},
        {"notify_permission", Mode::async},
        {"notify_post", Mode::async},
        {"notify_request", Mode::async},
        {"shortcuts_list", Mode::sync},
        {"shortcuts_open_keyboard_settings", Mode::sync},
        {"shortcuts_reset", Mode::sync},
        {"shortcuts_set", Mode::sync},
        {"shortcuts_suspend", Mode::sync},
        {"shortcuts_use_system_keys", Mode::async},
        {"ai_job_reply", Mode::async},
        {"ai_next_job", Mode::async},
        {"ai_presence", Mode::async},
        {"ai_save_copy", Mode::async},
        {"ai_set_enabled", Mode::async},
        {"ai_set_previews", Mode::async},
        {"ai_status", Mode::async},
        {"ai_clients", Mode::async},
        {"ai_confirm_trash", Mode::async},
        {"ai_connections", Mode::async},
        {"ai_disconnect_client", Mode::async},
        {"ai_forget_client", Mode::async},
        {"ai_install_desktop", Mode::async},
        {"ai_job_authorize", Mode::async},
        {"ai_server_path", Mode::async},
        {"publish_account_info", Mode::async},
        {"publish_cancel", Mode::async},
        {"publish_categories", Mode::async},
        {"publish_discard", Mode::async},
        {"publish_grant_changed", Mode::sync},
        {"publish_history", Mode::async},
        {"publish_history_forget", Mode::async},
        {"publish_history_summary", Mode::async},
        {"publish_jobs", Mode::async},
        {"publish_playlists", Mode::async},
        {"publish_rendering", Mode::sync},
        {"publish_retry", Mode::async},
        {"publish_stage", Mode::async},
        {"publish_stage_thumbnail", Mode::async},
        {"publish_start", Mode::async},
        {"facebook_cancel_connect", Mode::async},
        {"facebook_connect", Mode::async},
        {"facebook_known_pages", Mode::async},
        {"oauth_authorize", Mode::async},
        {"oauth_token", Mode::async},
        {"models_cancel", Mode::sync},
        {"models_fetch", Mode::async},
        {"models_remove", Mode::async},
        {"models_status", Mode::async},
        {"subject_mask", Mode::async},
        {"transcribe_authorize", Mode::async},
        {"transcribe_cancel", Mode::sync},
        {"transcribe_start", Mode::async},
        {"transcribe_support", Mode::async},
        {"wallpaper_fetch", Mode::async},
        {"wallpaper_list", Mode::async},
        {"analytics_restore", Mode::async},
        {"analytics_take", Mode::async},
        {"analytics_track", Mode::async},
        {"update_cancel", Mode::sync},
        {"update_check_now", Mode::sync},
        {"update_fit", Mode::sync},
        {"update_install", Mode::sync},
        {"update_later", Mode::sync},
        {"update_relaunch", Mode::sync},
        {"update_skip", Mode::sync},
        {"update_state", Mode::sync},
    };
    // A name written twice in the list above would be dropped by the map without an error, and
    // this count would then come out short. With one more command, both this number and the next
    // become 187.
    ASSERT_EQ(expected.size(), 186u);
    // Catches a command that is missing from the table, which the loop below can't notice because
    // it visits only what the table holds.
    ASSERT_EQ(command_table().size(), 186u);
    // Collects the names met so far, because find on the expected list would succeed for a
    // repeated name as well.
    std::set<std::string_view> seen;
    for (const auto& spec : command_table()) {
        // insert returns false in second when the name is already there, so the second copy is the
        // one reported.
        EXPECT_TRUE(seen.insert(spec.name).second) << spec.name << " twice";
        auto found = expected.find(spec.name);
        // Asserted because found is dereferenced next; the test therefore ends at the first
        // unknown name, while wrong modes and lengths are reported for the rest of the table too.
        ASSERT_NE(found, expected.end()) << spec.name;
        EXPECT_EQ(spec.mode, found->second) << spec.name;
        // The bounds are the real extremes of the list: "store_get" has 9 letters and
        // "permissions_request_input_monitoring" has 36. A shorter or longer new name needs the
        // bound moved.
        EXPECT_GE(spec.name.size(), 9u) << spec.name;
        EXPECT_LE(spec.name.size(), 36u) << spec.name;
    }
}

// find_command returns a pointer to the entry, or null when no name is equal letter for letter.
// Nothing is trimmed and case counts.
TEST(CommandTable, LooksNamesUpExactly) {
    struct Case {
        std::string_view name;
        bool found;
    };
    // "store_ge" is the beginning of a real name and must not be completed to it. The two audio
    // names are built like real commands but aren't in the table, and the two accessibility names
    // must both be found although they share their first and last words.
    const Case cases[] = {
        {"store_get", true},
        {"Store_get", false},
        {" store_get", false},
        {"store_get ", false},
        {"", false},
        {"store_ge", false},
        {"audio_encoder_open", false},
        {"audio_decoder_close", false},
        {"permissions_accessibility", true},
        {"permissions_request_accessibility", true},
    };
    // The name is printed in quotes so that a space at either end shows in the failure text.
    for (const auto& c : cases) EXPECT_EQ(find_command(c.name) != nullptr, c.found) << '"' << c.name << '"';
}

// Input and output are marked independently, and the cases cover the four pairings: raw in and
// JSON out for store_set, named in and raw out for store_get, raw both ways for
// video_encoder_push, and named in and JSON out for window_open. These are samples, so the shape
// of the other commands isn't checked here.
TEST(CommandTable, RawBodiesAndAnswersAreMarked) {
    const std::map<std::string_view, std::pair<Input, Output>> cases = {
        {"store_set", {Input::raw, Output::json}},         {"store_get", {Input::named, Output::raw}},
        {"edits_put", {Input::raw, Output::json}},         {"edits_get", {Input::named, Output::raw}},
        {"video_encoder_push", {Input::raw, Output::raw}}, {"media_read", {Input::named, Output::raw}},
        {"scroll_preview", {Input::named, Output::raw}},   {"window_open", {Input::named, Output::json}},
    };
    for (const auto& [name, shape] : cases) {
        const auto* spec = find_command(name);
        // Stops the test on a missing command, since spec is dereferenced right after.
        ASSERT_NE(spec, nullptr) << name;
        EXPECT_EQ(spec->input, shape.first) << name;
        EXPECT_EQ(spec->output, shape.second) << name;
    }
    // The pointer is used without a check because edits_put is among the cases above, where a null
    // would already have ended the test. The body of this command is raw, and the names of its two
    // headers are compared in order, so swapping the kind and the id fails as well.
    EXPECT_EQ(find_command("edits_put")->headers, (std::vector<std::string_view>{"x-edits-kind", "x-edits-id"}));
}

}  // namespace
}  // namespace vx
