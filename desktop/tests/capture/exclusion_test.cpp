/*
 * Checks how the program's own windows are kept out of pictures while captures run. ExclusionState
 * works through the WindowMarks interface, here a fake that holds the marks in a set, and asks a
 * callback which handles are main windows. An exclusion returns a guard that must be handed to the
 * matching release; a count of running exclusions decides when main windows come back. Overlays
 * stay marked throughout.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "desktop/src/capture/exclusion.hpp"

namespace vx::capture {
namespace {

// Own windows and their marks, with every change counted.
struct FakeMarks final : WindowMarks {
    std::vector<OwnWindow> windows;
    std::set<std::uint64_t> marked;
    int changes = 0;

    std::vector<OwnWindow> own_windows() override { return windows; }
    bool is_excluded(std::uint64_t handle) override { return marked.contains(handle); }
    void set_excluded(std::uint64_t handle, bool excluded) override {
        ++changes;
        if (excluded) marked.insert(handle);
        else marked.erase(handle);
    }
};

struct Fixture {
    // Not owned here: state holds the same object in a unique_ptr and deletes it, so the pointer
    // is good for as long as state lives.
    FakeMarks* marks;
    // Declared before state, whose callback reads it through this. For the same reason a Fixture
    // must not be moved.
    std::vector<std::uint64_t> mains;
    ExclusionState state;

    explicit Fixture(std::vector<OwnWindow> windows, std::vector<std::uint64_t> main_handles = {})
        : marks(new FakeMarks),
          mains(std::move(main_handles)),
          state(std::unique_ptr<WindowMarks>(marks), [this] { return mains; }) {
        // The windows are set after state is built, so they have to be read at each exclusion and
        // not kept from construction.
        marks->windows = std::move(windows);
    }
};

constexpr std::uint64_t kHome = 10, kStudio = 11, kPickerWindow = 20, kPanelWindow = 21, kWorker = 22;

// The tests pass kHome and kStudio as main handles. The panel and the worker are not on top and
// are still expected to be left out, so being on top is not what makes an overlay.
std::vector<OwnWindow> own_windows() {
    return {{kHome, "Vestrolux", false},
            {kStudio, "Vestrolux", true},  // a main window kept on top is still a main window
            {kPickerWindow, "Select an Area", true},
            {kPanelWindow, "Vestrolux Panel", false},
            {kWorker, "Vestrolux Overlay", false}};
}

TEST(Exclusion, LeavesOutOverlaysAlwaysAndMainWindowsUnlessAsked) {
    struct Case {
        const char* what;
        bool include_own;
        std::set<std::uint64_t> marked;
        bool guard;
        std::uint64_t count;
    };
    // The guard is true only if main windows were left out, and only then does the count rise.
    // With main windows asked for it is false and the count stays 0, though the overlays are
    // marked all the same.
    const Case cases[] = {
        {"main windows left out", false, {kHome, kStudio, kPickerWindow, kPanelWindow, kWorker}, true, 1},
        {"main windows asked for", true, {kPickerWindow, kPanelWindow, kWorker}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(own_windows(), {kHome, kStudio});
        EXPECT_EQ(f.state.exclude_own_windows(c.include_own), c.guard);
        EXPECT_EQ(f.marks->marked, c.marked);
        EXPECT_EQ(f.state.count(), c.count);
        // Passing the guard back unchanged keeps the count balanced: true undoes the one
        // exclusion, false takes nothing off.
        f.state.release_own_windows_exclusion(c.guard);
        // Overlays stay left out for their whole life; main windows come back.
        EXPECT_EQ(f.marks->marked, (std::set<std::uint64_t>{kPickerWindow, kPanelWindow, kWorker}));
        EXPECT_EQ(f.state.count(), 0u);
    }
}

TEST(Exclusion, OverlappingCapturesRestoreAfterTheLastRelease) {
    Fixture f(own_windows(), {kHome, kStudio});
    const bool first = f.state.exclude_own_windows(false);
    const bool second = f.state.exclude_own_windows(false);
    EXPECT_EQ(f.state.count(), 2u);
    EXPECT_EQ(f.state.hidden(), (std::vector<std::uint64_t>{kHome, kStudio}));  // each once
    // The count goes from 2 to 1 here, and main windows return only when it reaches 0. Restoring
    // earlier would put them into the capture still running.
    f.state.release_own_windows_exclusion(first);
    EXPECT_TRUE(f.marks->marked.contains(kHome)) << "the first release restored a main window";
    f.state.release_own_windows_exclusion(second);
    EXPECT_FALSE(f.marks->marked.contains(kHome));
    EXPECT_FALSE(f.marks->marked.contains(kStudio));
    EXPECT_TRUE(f.state.hidden().empty());
}

TEST(Exclusion, AMainWindowAlreadyLeftOutIsRememberedAndRestored) {
    Fixture f(own_windows(), {kHome, kStudio});
    // A mark found already set does not exempt the window: it joins the hidden list and is lifted
    // by the release like the others.
    f.marks->marked.insert(kHome);
    const bool guard = f.state.exclude_own_windows(false);
    EXPECT_EQ(f.state.hidden(), (std::vector<std::uint64_t>{kHome, kStudio}));
    f.state.release_own_windows_exclusion(guard);
    EXPECT_FALSE(f.marks->marked.contains(kHome));
}

TEST(Exclusion, NothingChangesWhenEverythingIsLeftOutAlready) {
    Fixture f(own_windows(), {kHome, kStudio});
    f.marks->marked = {kHome, kStudio, kPickerWindow, kPanelWindow, kWorker};
    (void)f.state.exclude_own_windows(false);
    // Zero means the present marks were looked at first and no set_excluded call was sent.
    EXPECT_EQ(f.marks->changes, 0);
}

TEST(Exclusion, AReleaseAtCountZeroStaysAtZeroAndRestoresWhatIsHidden) {
    Fixture f(own_windows(), {kHome, kStudio});
    (void)f.state.exclude_own_windows(false);
    f.state.release_own_windows_exclusion(true);
    // The count is unsigned, so one step below zero would wrap to a huge number and main windows
    // would stay hidden through later releases.
    f.state.release_own_windows_exclusion(true);
    EXPECT_EQ(f.state.count(), 0u);
    f.state.release_own_windows_exclusion(false);
    EXPECT_EQ(f.state.count(), 0u);
}

TEST(Exclusion, AWindowBuiltDuringAnExclusionJoinsItAndComesBackWithIt) {
    Fixture f({}, {});
    constexpr std::uint64_t kRecorder = 30;
    // No exclusion is running, so this call leaves no mark. The same call made during one marks
    // the window and adds it to the hidden list, and repeating it adds no second entry.
    f.state.exclude_new_window(kRecorder);
    EXPECT_TRUE(f.marks->marked.empty()) << "outside an exclusion a new main window stays in pictures";
    const bool guard = f.state.exclude_own_windows(false);
    f.state.exclude_new_window(kRecorder);
    f.state.exclude_new_window(kRecorder);
    EXPECT_TRUE(f.marks->marked.contains(kRecorder));
    EXPECT_EQ(f.state.hidden(), std::vector<std::uint64_t>{kRecorder});
    f.state.release_own_windows_exclusion(guard);
    EXPECT_FALSE(f.marks->marked.contains(kRecorder));
}

TEST(Exclusion, AnOverlayKindIsLeftOutFromItsBuildingOn) {
    Fixture f({}, {});
    // The mark is set with no exclusion running and outlasts a full exclude and release, because a
    // release lifts the marks of hidden main windows, not those of overlays.
    f.state.exclude_overlay(kPickerWindow);
    const bool guard = f.state.exclude_own_windows(false);
    f.state.release_own_windows_exclusion(guard);
    EXPECT_TRUE(f.marks->marked.contains(kPickerWindow));
}

}  // namespace
}  // namespace vx::capture
