// Area and window pickers over a recording shell, the outline watcher's payloads and its thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <set>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/capture/exclusion.hpp"
#include "desktop/src/overlays/outline_watch.hpp"
#include "desktop/src/overlays/overlays.hpp"
#include "platform/shell/fake_shell.hpp"

namespace vx::overlays {
namespace {

using capture::OverlayDisplay;
using capture::ScreenWindow;

// Runs the overlay commands against a fake shell that keeps its windows in memory, so tests
// dispatch a command and then look at the labels and addresses left behind. The shell is shared
// with the app's states, which is why a window built directly on it is also seen by the commands.
class OverlayTest : public ::testing::Test {
protected:
    OverlayTest() : app(AppPaths::under("/nonexistent/roaming", "/nonexistent/local"), 1) {
        shell = std::make_shared<platform::shell::FakeShell>();
        shell->monitor_list = {{"DP-1", 0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0, true}};
        app.states().manage<platform::shell::Shell>(shell);
        app_windows::register_app_windows_states(app);
        register_overlay_states(app);
        bind_overlay_commands(app);
    }

    // Dispatches as the window `label` and blocks until the reply arrives. The callback refers to
    // the local promise, so returning before the reply would leave it pointing at a dead object.
    Reply call(std::string name, Json args, std::string label = "home") {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch({std::move(name), std::move(args), {}, std::move(label)},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        return reply.get();
    }

    // Sorted, so the comparisons do not depend on the order in which the shell lists its windows.
    std::vector<std::string> labels() {
        auto list = shell->labels();
        std::ranges::sort(list);
        return list;
    }
    // A label without a window gives an empty string, so a missing window shows up as a failed
    // comparison and not as a null dereference.
    std::string url(std::string_view label) {
        auto window = shell->window(label);
        return window ? window->url : "";
    }

    App app;
    std::shared_ptr<platform::shell::FakeShell> shell;
};

// The second display lies to the left of the first, so its negative x has to survive into the
// query.
const std::vector<OverlayDisplay> kTwo{{1, {0, 0, 1920, 1080}}, {2, {-1920, 0, 1920, 1080}}};

TEST(OverlayQueries, FocusGoesWhereEachFamilyPutsIt) {
    struct Case {
        const char* what;
        bool region;
        std::optional<std::uint32_t> focus;
        std::vector<bool> focused;  // per display of kTwo
    };
    // The families differ when the focus is absent or names an unlisted display: a region falls
    // back to the first display, while a picker marks none. Display 9 is in neither list position,
    // so it stands for the unlisted case.
    const Case cases[] = {
        {"region, named focus", true, 2, {false, true}},
        {"region, no focus: the first display", true, std::nullopt, {true, false}},
        {"region, unlisted focus: the first display", true, 9, {true, false}},
        {"picker, named focus", false, 2, {false, true}},
        {"picker, no focus: none", false, std::nullopt, {false, false}},
        {"picker, unlisted focus: none", false, 9, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto windows = c.region ? region_windows(kTwo, "shot", c.focus, false)
                                : picker_windows(kTwo, "screenshot", c.focus, false);
        ASSERT_EQ(windows.size(), 2u);
        // The focus mark comes last in the query, so checking the end of the string is enough.
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(windows[i].query.ends_with("&focus=1"), c.focused[i]);
    }
    // The label is the family, a hyphen and the display's id, not its position. Focus is on
    // display 1, so the query for display 2 carries no mark.
    EXPECT_EQ(region_windows(kTwo, "abc", 1, false)[1],
              (OverlayWindow{"region-2", "display=2&flow=abc&x=-1920&y=0&w=1920&h=1080"}));
    // For a picker the last argument appears in the query as includeOwnWindows, ahead of the
    // bounds.
    EXPECT_EQ(
        picker_windows({{1, {0, 0, 2560, 1440}}}, "abc", 1, true)[0],
        (OverlayWindow{"picker-1", "display=1&capture=abc&includeOwnWindows=true&x=0&y=0&w=2560&h=1440&focus=1"}));
    // With no displays there is no first one to fall back to, and the list is empty even though a
    // focus is named.
    EXPECT_TRUE(region_windows({}, "shot", 1, true).empty());
}

TEST(OverlayQueries, FamiliesAreThePrefixAndAHyphen) {
    struct Case {
        const char* label;
        bool region;
    };
    // What follows the hyphen is not looked at, so "region-" belongs to the family, while "region"
    // and "regionx-1" lack the hyphen in the right place.
    const Case cases[] = {{"region-0", true},     {"region-12", true}, {"region", false},  {"regionx-1", false},
                          {"my-region-1", false}, {"region-", true},   {"picker-1", false}};
    for (const auto& c : cases) EXPECT_EQ(in_family(c.label, "region"), c.region) << c.label;
}

TEST_F(OverlayTest, RegionOpenLeavesOneWindowPerDisplayWithTheNewQuery) {
    // A display may be an object with named fields or an array in the order id, x, y, width,
    // height, and one list may mix both. The height of 1080.5 checks that fractions are kept.
    const Json two = Json::parse(R"([{"id":1,"x":0,"y":0,"width":1920,"height":1080},[2,-1920,0,1920,1080.5]])");
    // A picker is open beforehand to show that opening regions leaves the other family alone.
    ASSERT_TRUE(app_windows::open_app_window(app, app_windows::WindowKind::picker, "picker-1", "display=1"));
    EXPECT_EQ(call("region_open", {{"displays", two}, {"flow", "shot"}, {"blind", true}}), Reply(Json(nullptr)));
    // The second open must replace the windows of the first: two displays opened twice still leave
    // two region windows, now with the new flow.
    EXPECT_EQ(call("region_open", {{"displays", two}, {"flow", "a&b#c"}, {"focusDisplayId", 2}}), Reply(Json(nullptr)));
    EXPECT_EQ(labels(), (std::vector<std::string>{"picker-1", "region-1", "region-2"}));
    // The flow is percent-encoded, since a bare & would begin another parameter and a bare # would
    // cut off the rest of the query. Whole numbers are written without decimals, and 1080.5 keeps
    // its fraction.
    EXPECT_EQ(url("region-2"),
              "vestrolux://localhost/windows/region.html?display=2&flow=a%26b%23c&x=-1920&y=0&w=1920&h=1080.5&focus=1");
    // An empty list is accepted and closes the region windows, opening none.
    EXPECT_EQ(call("region_open", {{"displays", Json::array()}, {"flow", "shot"}}), Reply(Json(nullptr)));
    EXPECT_EQ(labels(), std::vector<std::string>{"picker-1"});
}

TEST_F(OverlayTest, CloseAllKeepsTheExceptedPickerAndOtherFamilies) {
    // "regionx" and "my-region-1" resemble the family name without belonging to it, so they must
    // outlast each close below.
    for (auto label : {"region-0", "region-1", "region-2", "picker-1", "regionx", "my-region-1"})
        (void)shell->build({.label = label, .address = "/x"});
    EXPECT_EQ(call("region_close_all", {{"except", "region-1"}}), Reply(Json(nullptr)));
    EXPECT_EQ(labels(), (std::vector<std::string>{"my-region-1", "picker-1", "region-1", "regionx"}));
    EXPECT_EQ(call("picker_close_all", Json::object()), Reply(Json(nullptr)));
    // A null exception means the same as none, so region-1, spared by the earlier call, now
    // closes.
    EXPECT_EQ(call("region_close_all", {{"except", nullptr}}), Reply(Json(nullptr)));
    EXPECT_EQ(labels(), (std::vector<std::string>{"my-region-1", "regionx"}));
    // A number is not a label, so the arguments are refused with a rejection, not treated as no
    // exception.
    EXPECT_TRUE(std::holds_alternative<ShellRejection>(call("region_close_all", {{"except", 3}})));
}

TEST_F(OverlayTest, PickerOpenReusesWindowsAndClosesNone) {
    const Json two = Json::parse(R"([[1,0,0,100,100],[2,100,0,100,100]])");
    const Json one = Json::parse(R"([[1,0,0,200,100]])");
    EXPECT_EQ(call("picker_open", {{"displays", two}, {"captureKind", "screenshot"}}), Reply(Json(nullptr)));
    // The second open lists display 1 alone. Its window is reused with the new query, and picker-2
    // stays open although its display is no longer listed, unlike region_open, which clears its
    // family. A null includeOwnWindows counts as false.
    EXPECT_EQ(call("picker_open", {{"displays", one}, {"captureKind", "recording"}, {"includeOwnWindows", nullptr}}),
              Reply(Json(nullptr)));
    EXPECT_EQ(labels(), (std::vector<std::string>{"picker-1", "picker-2"}));
    EXPECT_EQ(
        url("picker-1"),
        "vestrolux://localhost/windows/picker.html?display=1&capture=recording&" "includeOwnWindows=false&x=0&y=0&w=200&h=100");
}

TEST_F(OverlayTest, BadDisplaysAndFocusAreRefusedBeforeAnyWindowIsTouched) {
    (void)shell->build({.label = "region-5", .address = "/x"});
    // Each case pairs bad arguments with a piece of the expected message: an array one number
    // short, a negative id, an object without height, and a fractional focus id.
    const std::pair<const char*, Json> cases[] = {
        {"struct RegionDisplay", {{"displays", Json::parse(R"([[1,0,0,100]])")}, {"flow", "shot"}}},
        {"u32", {{"displays", Json::parse(R"([{"id":-1,"x":0,"y":0,"width":1,"height":1}])")}, {"flow", "shot"}}},
        {"missing field `height`", {{"displays", Json::parse(R"([{"id":1,"x":0,"y":0,"width":1}])")}, {"flow", "s"}}},
        {"focusDisplayId", {{"displays", Json::array()}, {"flow", "shot"}, {"focusDisplayId", 1.5}}},
    };
    for (const auto& [expected, args] : cases) {
        auto reply = call("region_open", args);
        ASSERT_TRUE(std::holds_alternative<ShellRejection>(reply)) << expected;
        EXPECT_TRUE(std::get<ShellRejection>(reply).text.contains(expected)) << std::get<ShellRejection>(reply).text;
    }
    // The last case is the telling one: its empty display list would have closed region-5 if the
    // windows had been handled before the focus was checked.
    EXPECT_EQ(labels(), std::vector<std::string>{"region-5"});
}

// Marks without a screen: the builder's part in leaving own windows out.
struct Marks final : capture::WindowMarks {
    // Not owned: the set lives in the test, which reads it directly, and must outlive the marks.
    std::set<std::uint64_t>* marked;
    explicit Marks(std::set<std::uint64_t>* into) : marked(into) {}
    // Reports no windows, so the marks seen in the test come from windows being built and not from
    // a sweep over open ones.
    std::vector<capture::OwnWindow> own_windows() override { return {}; }
    bool is_excluded(std::uint64_t handle) override { return marked->contains(handle); }
    void set_excluded(std::uint64_t handle, bool excluded) override {
        if (excluded) marked->insert(handle);
        else marked->erase(handle);
    }
};

TEST_F(OverlayTest, BuiltOverlaysAreLeftOutAlwaysAndMainWindowsDuringAnExclusion) {
    std::set<std::uint64_t> marked;
    auto exclusion = std::make_shared<capture::ExclusionState>(std::make_unique<Marks>(&marked),
                                                               [] { return std::vector<std::uint64_t>{}; });
    app.states().manage(exclusion);
    // Set up before the first window opens, because a window gets its mark as it is built.
    capture::leave_out_new_windows(app);
    // Dereferences the result, so the label must be that of an open window.
    const auto handle = [&](std::string_view label) { return *shell->native_handle(label); };
    ASSERT_TRUE(app_windows::open_app_window(app, app_windows::WindowKind::outline, "outline", "x=1&y=1&w=9&h=9"));
    ASSERT_TRUE(app_windows::open_app_window(app, app_windows::WindowKind::home, "home"));
    // The outline is marked although no exclusion is running; home, a main window, is not.
    EXPECT_EQ(marked, std::set<std::uint64_t>{handle("outline")}) << "home outside an exclusion";
    // The returned value has to be handed back on release. The recorder is opened between the two
    // calls so that it is built while the exclusion holds.
    const bool guard = exclusion->exclude_own_windows(false);
    ASSERT_TRUE(app_windows::open_app_window(app, app_windows::WindowKind::recorder, "recorder"));
    EXPECT_TRUE(marked.contains(handle("recorder")));
    exclusion->release_own_windows_exclusion(guard);
    // Release takes the mark off the recorder but must leave the outline's in place.
    EXPECT_EQ(marked, std::set<std::uint64_t>{handle("outline")});
}

TEST(OutlinePayload, TellsFrameFrontmostAndGone) {
    // The fields used here are the bounds, the window's id and whether it is always on top; 42 is
    // the id being watched.
    const ScreenWindow top{{0, 0, 10, 10}, 7, true, 1};
    const ScreenWindow target{{10, 20, 300, 200}, 42, false, 1};
    const ScreenWindow other{{0, 0, 50, 50}, 9, false, 1};
    const ScreenWindow target_on_top{{10, 20, 300, 200}, 42, true, 1};
    struct Case {
        const char* what;
        std::vector<ScreenWindow> windows;
        const char* payload;
    };
    // Windows are listed front to back. Always-on-top windows are passed over when looking for the
    // frontmost, so the target counts as in front beneath one, but never when it is always on top
    // itself. The frame is sent just when the target is frontmost.
    const Case cases[] = {
        {"in front, an always-on-top window above it",
         {top, target, other},
         R"({"frame":{"x":10.0,"y":20.0,"width":300.0,"height":200.0},"frontmost":true,"gone":false})"},
        {"covered by another window", {other, target}, R"({"frontmost":false,"gone":false})"},
        {"itself always on top", {target_on_top, other}, R"({"frontmost":false,"gone":false})"},
        {"not listed", {top, other}, R"({"frontmost":false,"gone":true})"},
        {"no windows", {}, R"({"frontmost":false,"gone":true})"},
    };
    // The dumped text is compared, so the order of the fields and the form 10.0 are part of the
    // check.
    for (const auto& c : cases) EXPECT_EQ(outline_payload(c.windows, 42).dump(), c.payload) << c.what;
}

// Events the watcher sent, by label.
struct Sent {
    // Guards events, which the watcher's thread fills while the test reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::string>> events;

    // The sender keeps a pointer to this object, so the watch must be stopped before the object
    // goes away.
    WatchState::Sender sender() {
        return [this](const std::string& label, const Json& payload) {
            std::lock_guard lock(mutex);
            events.emplace_back(label, payload.dump());
            changed.notify_all();
        };
    }
    // Waits for at least `count` events and returns false after 10 seconds. Events that came
    // before the call count too, since the condition is tested before sleeping.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    }
};

TEST(OutlineWatcher, ReportsToItsCallerAndEndsWhenTheTargetGoes) {
    // Atomic because the window lister reads it on the watcher's thread while the test changes it.
    std::atomic<bool> present{true};
    WatchState state([&] {
        return present ? std::vector<ScreenWindow>{{{1, 2, 3, 4}, 42, false, 1}} : std::vector<ScreenWindow>{};
    });
    Sent sent;
    state.start("outline", 42, sent.sender());
    // The first report must arrive before the window disappears, or the watcher might never see it
    // present.
    ASSERT_TRUE(sent.wait_for(1));
    present = false;
    ASSERT_TRUE(sent.wait_for(2));
    state.stop();  // collects the ended thread at once
    std::lock_guard lock(sent.mutex);
    EXPECT_EQ(sent.events.front().first, "outline");
    EXPECT_EQ(sent.events.back().second, R"({"frontmost":false,"gone":true})");
}

TEST(OutlineWatcher, ASecondStartEndsTheFirstBeforeItAnswers) {
    WatchState state(
        [] { return std::vector<ScreenWindow>{{{0, 0, 9, 9}, 1, false, 1}, {{0, 0, 9, 9}, 2, false, 1}}; });
    Sent first, second;
    state.start("a", 1, first.sender());
    ASSERT_TRUE(first.wait_for(1));
    // Must not return until the first watcher has ended; the count taken next is then final.
    state.start("b", 2, second.sender());
    // The lock is held for this read alone, so a first watcher that wrongly kept running could
    // still add events and be caught.
    const auto first_count = [&] {
        std::lock_guard lock(first.mutex);
        return first.events.size();
    }();
    // Waiting for the second watcher's report gives a surviving first one time to show itself.
    ASSERT_TRUE(second.wait_for(1));
    std::lock_guard lock(first.mutex);
    EXPECT_EQ(first.events.size(), first_count) << "the first watcher went on after the second start";
    state.stop();
    // Stopping again with no watcher left must simply return.
    state.stop();
}

}  // namespace
}  // namespace vx::overlays
