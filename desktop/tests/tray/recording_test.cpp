/*
 * Drives the tray through sequences of recording states and compares the visible entries, the
 * enabled and checked marks and the icon title with what each state calls for. It then checks how
 * a stop request is routed: to a pending start, to the camera window, to all windows, or to a
 * newly opened studio. Each case gets a fresh fixture, so nothing carries over from the one
 * before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/tests/tray/fixture.hpp"

namespace vx::tray {
namespace {

using testing::Fixture;
using State = TrayRecordingState;
using Labels = std::vector<std::string>;

// The order counts: with_recording() cuts this list by position, with the first separator at index
// 4 and "Start Recording" at index 5.
const Labels kIdle = {"Capture Screen",  "Capture Area", "Capture Window", "All-in-One Capture", "---",
                      "Start Recording", "---",          "Open Vestrolux", "Open Studio",        "Open Recorder",
                      "Settings…",       "---",          "Quit Vestrolux"};

// Keeps entries 0 to 4, puts the given entries in place of "Start Recording", and goes on from
// index 6. While saving there is neither a pause entry nor tools, so the list is as long as the
// idle one and differs in a single label.
Labels with_recording(std::string_view record, std::optional<std::string_view> pause, bool tools) {
    Labels labels(kIdle.begin(), kIdle.begin() + 5);
    labels.emplace_back(record);
    if (pause) labels.emplace_back(*pause);
    if (tools) labels.insert(labels.end(), {"---", "Auto-Scroll", "Draw with Pen", "Draw Ellipse", "Draw Rectangle"});
    labels.insert(labels.end(), kIdle.begin() + 6, kIdle.end());
    return labels;
}

TEST(UpdateTrayForRecording, EachStateGivesItsLayoutWhateverCameBefore) {
    struct Case {
        std::string_view name;
        std::vector<State> states;
        Labels labels;
        bool record_enabled;
        std::optional<bool> tools_enabled;
        std::string title;
    };
    // An empty tools_enabled means that the enabled flag of the tools is not checked, as they are
    // not in the visible list; their marks must still be off.
    const Case cases[] = {
        {"started",
         {State::recording},
         with_recording("Stop Recording", "Pause Recording", true),
         true,
         true,
         "Vestrolux — recording"},
        {"paused",
         {State::recording, State::paused},
         with_recording("Stop Recording", "Resume Recording", true),
         true,
         false,
         "Vestrolux — recording paused"},
        {"resumed",
         {State::recording, State::paused, State::recording},
         with_recording("Stop Recording", "Pause Recording", true),
         true,
         true,
         "Vestrolux — recording"},
        {"repeated",
         {State::recording, State::recording},
         with_recording("Stop Recording", "Pause Recording", true),
         true,
         true,
         "Vestrolux — recording"},
        {"paused without a start",
         {State::paused},
         with_recording("Stop Recording", "Resume Recording", true),
         true,
         false,
         "Vestrolux — recording paused"},
        {"saving",
         {State::recording, State::saving},
         with_recording("Saving Recording…", std::nullopt, false),
         false,
         std::nullopt,
         "Vestrolux — saving the recording"},
        {"stopped", {State::recording, State::saving, State::idle}, kIdle, true, std::nullopt, "Vestrolux"},
        {"idle straight after recording", {State::recording, State::idle}, kIdle, true, std::nullopt, "Vestrolux"},
        {"idle twice", {State::idle, State::idle}, kIdle, true, std::nullopt, "Vestrolux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.build();
        // A tool armed while recording; the states after that decide its mark.
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            update_tray_for_recording(f.app, c.states[i]);
            // Armed once, after the first state, so that later states have a mark to clear. In the
            // "paused without a start" case nothing is armed.
            if (i == 0 && c.states[0] == State::recording) (void)f.tray->menu().set_checked("draw_pen", true);
        }
        EXPECT_EQ(f.labels(), c.labels);
        EXPECT_EQ(f.tray->menu().item("record")->spec.enabled, c.record_enabled);
        EXPECT_EQ(f.icon->title(), c.title);
        for (auto tool : kToolItems) {
            // The tools are looked up by id even in states whose layout does not list them, so
            // their items have to exist there too.
            auto item = f.tray->menu().item(tool);
            if (c.tools_enabled) {
                EXPECT_EQ(item->spec.enabled, *c.tools_enabled) << tool;
            }
            // An empty optional also differs from true, so this covers both the paused state and
            // the states without tools. While recording, a mark may stay on and is not checked.
            if (c.tools_enabled != true) {
                EXPECT_FALSE(item->spec.checked) << tool << ": marks go off";
            }
        }
    }
}

TEST(UpdateTrayForRecording, TheUploadTextShowsOnlyWhileIdle) {
    Fixture f;
    f.build();
    {
        // The text is written under the tray's own mutex, and the block releases it before
        // set_tray_title() is called.
        std::lock_guard lock(f.tray->tooltip_mutex);
        f.tray->upload_text = "↑ 42%";
    }
    set_tray_title(*f.tray);
    EXPECT_EQ(f.icon->title(), "Vestrolux — ↑ 42%");
    // Recording replaces the upload text in the title but does not erase it: the return to idle
    // shows the same 42% without it being set again.
    update_tray_for_recording(f.app, State::recording);
    EXPECT_EQ(f.icon->title(), "Vestrolux — recording");
    update_tray_for_recording(f.app, State::idle);
    EXPECT_EQ(f.icon->title(), "Vestrolux — ↑ 42%");
}

// build() is not called, so the app has no TrayMenu; the update has to cope with that and must not
// create one.
TEST(UpdateTrayForRecording, WithoutAMenuNothingHappens) {
    Fixture f;
    update_tray_for_recording(f.app, State::recording);
    EXPECT_FALSE(f.app.states().find<TrayMenu>());
}

class Probe final : public RecordingProbe {
public:
    // The assignment runs only if a start is pending, so `cancelled` records a cancellation that
    // took effect, not merely a call.
    bool cancel_pending_start() override { return pending && (cancelled = true); }
    bool records_camera() override { return camera; }
    bool pending = false, camera = false, cancelled = false;
};

TEST(RequestRecordingStop, AsksTheOwnerOfTheRecordingOrOpensTheStudio) {
    struct Case {
        std::string_view name;
        bool pending, camera;
        std::vector<std::string> open;  // windows there before
        std::vector<std::string> events;
        bool studio_opened;
    };
    // The cases follow the order of choice. A pending start is cancelled and no event goes out,
    // even with the panel open. A camera recording is asked through its own window if that is
    // open; otherwise the event goes to all, as it does for an open panel or recorder. With only
    // the home window there is nobody to ask, so the studio opens instead.
    const Case cases[] = {
        {"a start in progress is only cancelled", true, false, {"panel"}, {}, false},
        {"camera window", false, true, {"camera", "panel"}, {"recording://stop-requested null to camera"}, false},
        {"camera closed falls through", false, true, {"recorder"}, {"recording://stop-requested null to all"}, false},
        {"panel", false, false, {"panel"}, {"recording://stop-requested null to all"}, false},
        {"only home", false, false, {"home"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto probe = std::make_shared<Probe>();
        probe->pending = c.pending;
        probe->camera = c.camera;
        // Registered under the interface type, which is how the code being tested can find it
        // without knowing about Probe.
        f.app.states().manage<RecordingProbe>(probe);
        for (const auto& label : c.open) ASSERT_TRUE(f.shell->build({.label = label, .address = "/x.html"}));
        request_recording_stop(f.app);
        EXPECT_EQ(probe->cancelled, c.pending);
        EXPECT_EQ(f.sink.events, c.events);
        auto studio = f.shell->window("studio");
        EXPECT_EQ(studio.has_value(), c.studio_opened);
        if (studio) {
            // The stop request travels in the address here, as no event is sent in this case.
            EXPECT_EQ(studio->spec.address, "/index.html?stopRecording=1");
        }
    }
}

}  // namespace
}  // namespace vx::tray
