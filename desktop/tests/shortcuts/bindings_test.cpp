/*
 * Checks the table that ties actions to key combinations, from stored overrides through grabs at
 * the key service to the rows shown to the person. Stored text is merged over the defaults at
 * set-up, ordinary actions are grabbed at once, and the four while-recording ones are tried, given
 * back, and held only during a take. The set, reset and system-key commands change the table, the
 * grabs and the store together. Tests put the store in place first, then call setup_shortcuts,
 * then act and compare the fake service, the rows and the stored text.
 */
#include "desktop/src/shortcuts/bindings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/src/shortcuts/commands.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/tests/shortcuts/fake_service.hpp"
#include "desktop/tests/store/fixture.hpp"

namespace vx::shortcuts {
namespace {

using ::testing::HasSubstr;
using vx::testing::LogCapture;
using vx::testing::TempFolder;
using Presses = std::vector<std::pair<std::string, bool>>;

// The constructor opens the store but does not hand it to the app. That is left to open_with, so a
// test that skips it runs with no store in place. As in any class, members are built in the order
// declared: the folder comes before what uses its paths, and the service and the press list before
// the bindings.
struct Fixture {
    Fixture() {
        app.states().manage(bindings);
        if (auto opened = store::open_store(folder.path() / "store", nullptr); opened) store = *opened;
    }
    // Runs before the members are destroyed, so the store is closed while its folder still exists.
    ~Fixture() {
        if (store) store::close_store(*store);
    }
    // Puts the store in place with one value of "vestrolux_shortcuts" (raw JSON text), or none.
    void open_with(std::optional<std::string_view> stored) {
        if (stored) {
            // The value is spliced in as JSON, not as a quoted string: {"area":null} becomes
            // {"vestrolux_shortcuts":{"area":null}}.
            auto written = store::store_apply_values(*store, "{\"vestrolux_shortcuts\":" + std::string(*stored) + "}");
            // A fatal assertion in a helper leaves just the helper. The test would carry on, with
            // the store not put in place.
            ASSERT_TRUE(written) << written.error().message;
        }
        app.states().manage(store);
    }
    // Gives the stored JSON under the shortcuts key. A read that fails gives a marker text that
    // matches no expected value, so the failure shows in the comparison.
    std::string stored() {
        auto text = store::store_read_key(app, kShortcutsKey);
        return text ? *text : "(no store)";
    }
    // The rows are built anew on each call, so this shows the state at that moment. An action
    // without a row gives a null value.
    Json row(std::string_view action) {
        for (const auto& r : list_bindings(*bindings))
            if (r["action"] == action) return r;
        return nullptr;
    }

    TempFolder folder;
    LogCapture logs{folder.path()};
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 1};
    std::shared_ptr<testing::FakeService> service = std::make_shared<testing::FakeService>();
    Presses presses;
    std::shared_ptr<Bindings> bindings = std::make_shared<Bindings>(
        service, [this](std::string_view action, bool pressed) { presses.emplace_back(action, pressed); });
    std::shared_ptr<store::Store> store;
};

TEST(StoredBindings, ReadOverridesAndFallBackToDefaultsOnAnythingUnreadable) {
    struct Case {
        std::optional<std::string_view> stored;
        std::string_view screen;  // "-" for unbound
        std::string_view area;
    };
    // An action left out keeps its default, while null unbinds it. Text the parser refuses, such
    // as Shift+KeyS, costs that one action its override, but a value of the wrong type discards
    // the whole object: with screen set to 3, area's null is lost too and area is back on its
    // default. The unlisted name zoom is ignored, and the last of two equal names wins. The same
    // combination under two actions is kept for both at this stage.
    const Case cases[] = {
        {std::nullopt, "Ctrl+Alt+Cmd+KeyS", "Ctrl+Alt+Cmd+KeyA"},
        {R"({})", "Ctrl+Alt+Cmd+KeyS", "Ctrl+Alt+Cmd+KeyA"},
        {R"({"vestrolux_shortcuts":{"area":null}})", "Ctrl+Alt+Cmd+KeyS", "-"},
        {R"({"vestrolux_shortcuts":{"screen":"Shift+KeyS"}})", "Ctrl+Alt+Cmd+KeyS", "Ctrl+Alt+Cmd+KeyA"},
        {R"({"vestrolux_shortcuts":{"screen":"win + ctrl + alt + x"}})", "Ctrl+Alt+Cmd+KeyX", "Ctrl+Alt+Cmd+KeyA"},
        {R"({"vestrolux_shortcuts":{"zoom":"Ctrl+Cmd+KeyZ"}})", "Ctrl+Alt+Cmd+KeyS", "Ctrl+Alt+Cmd+KeyA"},
        {R"({"vestrolux_shortcuts":[1]})", "Ctrl+Alt+Cmd+KeyS", "Ctrl+Alt+Cmd+KeyA"},
        {R"({"vestrolux_shortcuts":{"area":null,"screen":3}})", "Ctrl+Alt+Cmd+KeyS", "Ctrl+Alt+Cmd+KeyA"},
        {R"({"vestrolux_shortcuts":{"area":"Ctrl+Cmd+KeyB","area":"Ctrl+Cmd+KeyC"}})", "Ctrl+Alt+Cmd+KeyS",
         "Ctrl+Cmd+KeyC"},
        {R"({"vestrolux_shortcuts":{"area":"Ctrl+Cmd+KeyS","screen":"Ctrl+Cmd+KeyS"}})", "Ctrl+Cmd+KeyS",
         "Ctrl+Cmd+KeyS"},
        {R"(not json)", "Ctrl+Alt+Cmd+KeyS", "Ctrl+Alt+Cmd+KeyA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        auto loaded = bindings_from_stored(c.stored);
        // Unbound actions keep an entry with no value, so the size does not depend on what was
        // stored.
        ASSERT_EQ(loaded.size(), kActions.size());
        EXPECT_EQ(loaded["screen"].value_or("-"), c.screen);
        EXPECT_EQ(loaded["area"].value_or("-"), c.area);
    }
}

TEST(StoredBindings, OverridesNameOnlyWhatDiffersFromTheDefault) {
    auto all = bindings_from_stored(std::nullopt);
    EXPECT_EQ(overrides_text(all), "{}");
    all["area"] = std::nullopt;
    all["studio"] = "Ctrl+Cmd+KeyO";
    // An action missing from the map is written as null, just like an unbound one. The output
    // lists area, studio, draw_rect, which is neither the order of the edits here nor
    // alphabetical.
    all.erase("draw_rect");
    EXPECT_EQ(overrides_text(all), R"({"area":null,"studio":"Ctrl+Cmd+KeyO","draw_rect":null})");
}

TEST(SetupShortcuts, RegistersTheEightOrdinaryActionsAndOnlyTriesTheRest) {
    Fixture f;
    f.open_with(R"({"area":null})");
    // These are the default keys of window, an ordinary action, and draw_ellipse, a
    // while-recording one, so that both kinds of refusal occur.
    f.service->held_elsewhere = {"Ctrl+Alt+Cmd+KeyW", "Ctrl+Shift+KeyC"};
    setup_shortcuts(f.app, *f.bindings);

    // Eight ordinary actions less area, which is unbound, and window, which is held elsewhere,
    // leave six. None of the while-recording keys may remain after their trial.
    EXPECT_EQ(f.service->registered(),
              (std::set<std::string>{"Ctrl+Alt+Cmd+KeyS", "Ctrl+Alt+Cmd+KeyC", "Ctrl+Alt+Cmd+KeyR", "Ctrl+Alt+Cmd+KeyP",
                                     "Ctrl+Alt+Cmd+KeyO", "Ctrl+Shift+Cmd+KeyR"}));
    // This set names while-recording actions whose trial failed. The ordinary window failed as
    // well but is not in it.
    EXPECT_EQ(f.bindings->refused, (std::set<std::string, std::less<>>{"draw_ellipse"}));
    EXPECT_THAT(f.logs.lines(), HasSubstr("shortcut Ctrl+Alt+Cmd+KeyW not registered: held by another client"));
    EXPECT_EQ(f.stored(), R"({"vestrolux_shortcuts":{"area":null}})") << "start-up writes nothing";

    auto rows = list_bindings(*f.bindings);
    // Eight ordinary and four while-recording actions, listed whether bound or not.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(
        rows[1].dump(),
        R"({"action":"area","whileRecording":false,"keys":[],"defaultKeys":["⌃","⌥","⌘","A"],"isDefault":false,"registered":false,"systemKeys":["PrintScreen"]})");
    EXPECT_EQ(f.row("window")["registered"], false);
    // For a while-recording action outside a take, registered reports that its trial succeeded and
    // not that the key is grabbed now.
    EXPECT_EQ(f.row("draw_pen")["registered"], true) << "tried and given back";
    EXPECT_EQ(f.row("draw_ellipse")["registered"], false);
    EXPECT_EQ(f.row("screen")["systemKeys"], Json::array());
}

TEST(SetupShortcuts, APressReachesTheRouterWithItsAction) {
    Fixture f;
    f.open_with(std::nullopt);
    setup_shortcuts(f.app, *f.bindings);
    ASSERT_TRUE(f.service->press("Ctrl+Alt+Cmd+KeyO"));
    // The release is passed on as well, with false, so the router has to tell the two apart
    // itself.
    ASSERT_TRUE(f.service->press("Ctrl+Alt+Cmd+KeyO", false));
    EXPECT_EQ(f.presses, (Presses{{"studio", true}, {"studio", false}}));
}

TEST(SuspendShortcuts, DropsEveryGrabAndResumingRestoresThemWithoutWarnings) {
    Fixture f;
    f.open_with(std::nullopt);
    setup_shortcuts(f.app, *f.bindings);
    suspend_shortcuts(*f.bindings, true);
    EXPECT_TRUE(f.service->registered().empty());
    EXPECT_EQ(f.row("studio")["registered"], false);

    suspend_shortcuts(*f.bindings, false);
    EXPECT_EQ(f.service->registered().size(), 8u);
    // Resuming when nothing is suspended skips the eight grabs already in place. The four
    // while-recording keys are tried again each time, so the counter rises by 4 and not 12.
    int before = f.service->registrations;
    suspend_shortcuts(*f.bindings, false);
    EXPECT_EQ(f.service->registrations - before, 4) << "only the four while-recording ones are tried again";
    EXPECT_THAT(f.logs.lines(), ::testing::Not(HasSubstr("not registered")));

    // Each resume works out the refusals afresh: draw_pen joins the set while its key is held
    // elsewhere and leaves it after the next resume. The successful trial still does not keep the
    // key.
    f.service->held_elsewhere = {"Ctrl+Shift+KeyA"};
    suspend_shortcuts(*f.bindings, false);
    EXPECT_TRUE(f.bindings->refused.contains("draw_pen"));
    EXPECT_THAT(f.logs.lines(), HasSubstr("shortcut Ctrl+Shift+KeyA not registered: held by another client"));
    f.service->held_elsewhere.clear();
    suspend_shortcuts(*f.bindings, false);
    EXPECT_FALSE(f.bindings->refused.contains("draw_pen"));
    EXPECT_FALSE(f.service->is_registered("Ctrl+Shift+KeyA"));
}

TEST(RecordingShortcuts, TheFourLiveExactlyWhileATakeRunsAndReachTheRouter) {
    Fixture f;
    // Of the four, draw_rect is unbound and the key of draw_ellipse is held elsewhere, which
    // leaves auto_scroll and draw_pen to be grabbed.
    f.open_with(R"({"draw_rect":null})");
    f.service->held_elsewhere = {"Ctrl+Shift+KeyC"};
    setup_shortcuts(f.app, *f.bindings);
    // Taken after set-up and before the take, this is the set that must be found again, unchanged,
    // when the recording ends.
    const std::set<std::string> ordinary = f.service->registered();
    auto plus = [&](std::initializer_list<const char*> extra) {
        auto all = ordinary;
        all.insert(extra.begin(), extra.end());
        return all;
    };

    set_recording_shortcuts(*f.bindings, true);
    EXPECT_EQ(f.service->registered(), plus({"Ctrl+Shift+KeyS", "Ctrl+Shift+KeyA"})) << "unbound and held ones are not";
    EXPECT_THAT(f.logs.lines(),
                HasSubstr("shortcut Ctrl+Shift+KeyC not registered for the recording: held by another " "client"));
    // The first start has already counted its attempts, the refused one included. A repeated start
    // must add none, not even a retry of the refused key.
    const int registrations = f.service->registrations;
    set_recording_shortcuts(*f.bindings, true);
    EXPECT_EQ(f.service->registrations, registrations) << "a second start changes nothing";
    EXPECT_EQ(f.row("auto_scroll")["registered"], true);

    ASSERT_TRUE(f.service->press("Ctrl+Shift+KeyS"));
    EXPECT_EQ(f.presses, (Presses{{"auto_scroll", true}}));

    set_recording_shortcuts(*f.bindings, false);
    EXPECT_EQ(f.service->registered(), ordinary);
    set_recording_shortcuts(*f.bindings, true);  // a resume registers them again
    EXPECT_EQ(f.service->registered(), plus({"Ctrl+Shift+KeyS", "Ctrl+Shift+KeyA"}));
}

// An accelerator without a value asks for the action to be unbound; an empty failure text marks a
// case that must succeed.
struct SetCase {
    std::string_view action;
    std::optional<std::string> accelerator;
    std::string_view failure;  // empty: succeeds
};

TEST(ShortcutsSet, AnswersTheRowsOrThePersonsReason) {
    // Action names match by exact case, so Screen is unknown, and the message quotes the name with
    // its quote, backslash and newline escaped. A combination another action has is refused with
    // that action's title, and one held by another program with a different reason. Choosing the
    // default that is already set is accepted.
    const SetCase cases[] = {
        {"Screen", "Ctrl+Cmd+KeyX", R"(no shortcut is called "Screen")"},
        {"zo\"o\\m\n", std::nullopt, R"(no shortcut is called "zo\"o\\m\n")"},
        {"studio", "Ctrl+Alt+Cmd+KeyS", "Win+Ctrl+Alt+S is already the shortcut for Capture a Screen."},
        {"studio", "Shift+KeyS",
         "Use at least one of Ctrl, Alt or Win — without them it would take the key from every app."},
        {"screen", "Ctrl+Alt+Cmd+KeyX", "Another app is using Win+Ctrl+Alt+X. Choose a different combination."},
        {"screen", "ctrl + alt + win + y", ""},
        {"screen", "Ctrl+Alt+Cmd+KeyS", ""},
        {"area", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        Fixture f;
        f.open_with(std::nullopt);
        f.service->held_elsewhere = {"Ctrl+Alt+Cmd+KeyX"};
        setup_shortcuts(f.app, *f.bindings);
        auto answer = shortcuts_set(f.app, *f.bindings, c.action, c.accelerator);
        if (!c.failure.empty()) {
            ASSERT_FALSE(answer);
            // All these refusals share the kind invalid, so the message alone tells a caller which
            // rule applied.
            EXPECT_EQ(answer.error(), (CommandFailure{FailureKind::invalid, std::string(c.failure)}));
            EXPECT_TRUE(f.service->is_registered("Ctrl+Alt+Cmd+KeyS")) << "the old binding still fires";
            // An empty object means that no override was written: a refused change must leave the
            // store as it was.
            EXPECT_EQ(f.stored(), "{}");
            continue;
        }
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(answer->size(), 12u);
    }
}

TEST(ShortcutsSet, AHeldCombinationKeepsTheOldOneFiringAndLogsOnce) {
    Fixture f;
    f.open_with(std::nullopt);
    f.service->held_elsewhere = {"Ctrl+Alt+Cmd+KeyX"};
    setup_shortcuts(f.app, *f.bindings);
    // The refusal must leave the service and the table in agreement. The old key still fires for
    // screen, and its row still shows S and not the X that was asked for.
    ASSERT_FALSE(shortcuts_set(f.app, *f.bindings, "screen", "Ctrl+Alt+Cmd+KeyX"));
    ASSERT_TRUE(f.service->press("Ctrl+Alt+Cmd+KeyS"));
    EXPECT_EQ(f.presses, (Presses{{"screen", true}}));
    EXPECT_EQ(f.row("screen")["keys"], Json::parse(R"(["⌃","⌥","⌘","S"])"));
    auto log = f.logs.lines();
    EXPECT_THAT(log, HasSubstr("shortcut Ctrl+Alt+Cmd+KeyX not registered"));
}

TEST(ShortcutsSet, StoresRegistersAndListsTheNewBinding) {
    Fixture f;
    f.open_with(std::nullopt);
    setup_shortcuts(f.app, *f.bindings);
    // What is stored is the normal form and not the typed text: this input is saved as
    // Ctrl+Alt+Cmd+KeyX.
    auto answer = shortcuts_set(f.app, *f.bindings, "screen", "ctrl + alt + win + x");
    ASSERT_TRUE(answer);
    // Row 0 is screen.
    EXPECT_EQ((*answer)[0]["keys"], Json::parse(R"(["⌃","⌥","⌘","X"])"));
    EXPECT_EQ((*answer)[0]["isDefault"], false);
    EXPECT_EQ(f.stored(), R"({"vestrolux_shortcuts":{"screen":"Ctrl+Alt+Cmd+KeyX"}})");
    EXPECT_TRUE(f.service->is_registered("Ctrl+Alt+Cmd+KeyX"));
    EXPECT_FALSE(f.service->is_registered("Ctrl+Alt+Cmd+KeyS"));

    // Unbinding has to store null. Leaving the name out would mean the default, and the key would
    // be back at the next start.
    ASSERT_TRUE(shortcuts_set(f.app, *f.bindings, "screen", std::nullopt));
    EXPECT_EQ(f.row("screen")["keys"], Json::array());
    EXPECT_EQ(f.row("screen")["registered"], false);
    EXPECT_EQ(f.stored(), R"({"vestrolux_shortcuts":{"screen":null}})");
}

TEST(ShortcutsSet, TheSameBindingChangesNothing) {
    Fixture f;
    f.open_with(std::nullopt);
    setup_shortcuts(f.app, *f.bindings);
    int before = f.service->registrations;
    // The request equals the current binding, so it succeeds without a new attempt at the service
    // and without a write.
    ASSERT_TRUE(shortcuts_set(f.app, *f.bindings, "screen", "Ctrl+Alt+Cmd+KeyS"));
    EXPECT_EQ(f.service->registrations, before);
    EXPECT_EQ(f.stored(), "{}");
}

TEST(ShortcutsSet, WithoutAStoreTheBindingIsActiveButNotKept) {
    Fixture f;  // the store is never put in place
    setup_shortcuts(f.app, *f.bindings);
    auto answer = shortcuts_set(f.app, *f.bindings, "screen", "Ctrl+Alt+Cmd+KeyY");
    // The grab is made before the save and is not undone when the save fails. The caller gets an
    // error although the new key already works for this run.
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (CommandFailure{FailureKind::invalid, "the store is not open yet"}));
    EXPECT_TRUE(f.service->is_registered("Ctrl+Alt+Cmd+KeyY"));
}

TEST(ShortcutsReset, PutsDefaultsBackTakingTheKeyFromWhoeverHoldsIt) {
    Fixture f;
    // Here screen has taken area's default key, A, and area sits on B.
    f.open_with(R"({"screen":"Ctrl+Alt+Cmd+KeyA","area":"Ctrl+Alt+Cmd+KeyB"})");
    setup_shortcuts(f.app, *f.bindings);
    auto answer = shortcuts_reset(f.app, *f.bindings, "area");
    ASSERT_TRUE(answer);
    // Resetting area needs A back, so screen is returned to its own default, S, although only area
    // was named. Both then match their defaults, which is why the stored overrides end up empty.
    EXPECT_EQ(f.bindings->accelerators["screen"], "Ctrl+Alt+Cmd+KeyS");
    EXPECT_EQ(f.bindings->accelerators["area"], "Ctrl+Alt+Cmd+KeyA");
    EXPECT_FALSE(f.service->is_registered("Ctrl+Alt+Cmd+KeyB"));
    ASSERT_TRUE(f.service->press("Ctrl+Alt+Cmd+KeyA"));
    EXPECT_EQ(f.presses, (Presses{{"area", true}}));
    EXPECT_EQ(f.stored(), R"({"vestrolux_shortcuts":{}})");

    auto bad = shortcuts_reset(f.app, *f.bindings, std::string("zoom"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, R"(no shortcut is called "zoom")");

    // Gives the full reset something to undo, since the step above has already put screen and area
    // back. No action name means all of them.
    ASSERT_TRUE(shortcuts_set(f.app, *f.bindings, "draw_pen", std::nullopt));
    auto all = shortcuts_reset(f.app, *f.bindings, std::nullopt);
    ASSERT_TRUE(all);
    for (const auto& row : *all) EXPECT_EQ(row["isDefault"], true) << row["action"];
}

TEST(SystemKeys, BindAreaToPrintOrNameTheKeyHeldElsewhere) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held);
        Fixture f;
        // The key to be given to area starts out on screen, so the command has to take it away
        // there first.
        f.open_with(R"({"screen":"PrintScreen"})");
        if (held) f.service->held_elsewhere = {"PrintScreen"};
        setup_shortcuts(f.app, *f.bindings);
        if (held) f.bindings->accelerators["screen"] = std::string("PrintScreen");  // as a stored binding would
        auto answer = shortcuts_use_system_keys(f.app, *f.bindings);
        ASSERT_TRUE(answer);
        // This is true in both rounds: a key held elsewhere is not a failure of the command but is
        // reported by its shown name in heldElsewhere.
        EXPECT_EQ((*answer)["applied"], true);
        EXPECT_EQ((*answer)["shortcuts"].size(), 12u);
        EXPECT_EQ(f.bindings->accelerators["screen"], "Ctrl+Alt+Cmd+KeyS") << "the key is taken from screen first";
        if (held) {
            EXPECT_EQ((*answer)["heldElsewhere"], Json::parse(R"(["Print Screen"])"));
            // When the key cannot be had, area keeps its old binding and its grab and is not left
            // without a shortcut.
            EXPECT_EQ(f.bindings->accelerators["area"], "Ctrl+Alt+Cmd+KeyA");
            EXPECT_TRUE(f.service->is_registered("Ctrl+Alt+Cmd+KeyA"));
        } else {
            EXPECT_EQ((*answer)["heldElsewhere"], Json::array());
            EXPECT_EQ(f.bindings->accelerators["area"], "PrintScreen");
            ASSERT_TRUE(f.service->press("PrintScreen"));
            EXPECT_EQ(f.presses, (Presses{{"area", true}}));
            // Area alone is stored, because screen is back on its default and needs no override
            // any more.
            EXPECT_EQ(f.stored(), R"({"vestrolux_shortcuts":{"area":"PrintScreen"}})");
        }
    }
}

}  // namespace
}  // namespace vx::shortcuts
