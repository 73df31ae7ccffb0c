/*
 * Checks how the accent colour and the window theme are chosen and handed on, with fakes for the
 * store, the pages and the windows. A stored choice goes in as JSON text through
 * FakeStore::reader, the code under test picks a colour or theme, and the outcome is read back
 * from what FakePages or FakeWindow recorded. AccentState caches the system colour, so a test that
 * needs a cached one calls refresh_system_accent first. LogLines listens on the real loggers,
 * because some outcomes show only as a logged line.
 */
#include "desktop/src/appearance/appearance.hpp"

#include <map>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "common/log/log.hpp"

namespace vx::appearance {
namespace {

// A store that answers one-key reads from a fixed object text per key.
struct FakeStore {
    // An answer can be an object text, an error from the read, or nullopt for no answer at all.
    // The transparent std::less<> lets find take the string_view key without building a string.
    std::map<std::string, std::optional<Result<std::string>>, std::less<>> answers;
    bool available = true;
    int reads = 0;

    // The lambda keeps a pointer to this store, so the store must outlive the reader. Answers
    // changed after the reader was made are seen by its next call.
    ReadStoredKey reader() {
        return [this](std::string_view key) -> std::optional<Result<std::string>> {
            ++reads;
            if (!available) return std::nullopt;
            auto found = answers.find(key);
            // A key without an answer reads as an empty object, a successful read that finds
            // nothing stored. That is a different case from a failed read or an unavailable store.
            if (found == answers.end()) return Result<std::string>{"{}"};
            return found->second;
        };
    }
};

struct FakePages : PageHost {
    std::vector<std::string> labels = {"home", "agent"};
    std::vector<std::pair<std::string, std::string>> runs;
    // Label of the page whose evaluate fails. The refused call is not added to runs, so runs
    // counts successful scripts only.
    std::string refuse;

    std::vector<std::string> page_labels() override { return labels; }
    Result<void> evaluate(std::string_view label, std::string_view script) override {
        if (label == refuse) return std::unexpected(failure(FailureKind::shell, "the page is gone"));
        runs.emplace_back(std::string(label), std::string(script));
        return {};
    }
};

// Captures the lines of the appearance loggers.
struct LogLines {
    // Must stay above sink: members are built in declaration order and destroyed in reverse, and
    // the sink holds a reference to this stream.
    std::ostringstream out;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    std::vector<std::shared_ptr<spdlog::logger>> loggers = {log::get("vestrolux_lib::appearance"),
                                                            log::get("vestrolux_lib::appearance::imp"),
                                                            log::get("vestrolux_lib::app_windows")};
    LogLines() {
        // Level and message only, with no time or logger name, so tests can search for fixed text.
        sink->set_pattern("%l %v");
        for (auto& logger : loggers) logger->sinks().push_back(sink);
    }
    // The loggers live on after the test and would otherwise keep writing to a destroyed stream.
    // pop_back takes off the last sink, so a sink added later by someone else has to be gone
    // before this runs.
    ~LogLines() {
        for (auto& logger : loggers) logger->sinks().pop_back();
    }
    std::string text() const { return out.str(); }
    int count(std::string_view needle) const {
        int n = 0;
        auto all = out.str();
        // The search goes on one character after each hit, not after the whole needle, so
        // overlapping hits would be counted separately.
        for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
        return n;
    }
};

TEST(AccentScript, HoldsTheColourAsRgbChannels) {
    auto script = accent_script(default_accent);
    EXPECT_NE(script.find("sheet.replaceSync(':root { --accent: rgb(0 122 255); }');"), std::string::npos);
    // The script first looks for a sheet already kept on the window, so a second run replaces the
    // colour in that sheet. The surrounding try with an empty catch keeps a script error from
    // reaching the page.
    EXPECT_TRUE(script.starts_with("(() => { try { const sheet = window.__vestroluxAccent ||"));
    EXPECT_TRUE(script.ends_with("} catch (_) {} })();"));
    // The bracketed, comma-separated form is the one the log lines use; the script uses `rgb(0 122
    // 255)` with spaces.
    EXPECT_EQ(format_colour({0, 99, 177}), "[0, 99, 177]");
}

TEST(FollowChoice, OnlyJsonFalseSwitchesFollowingOff) {
    struct Case {
        std::string_view text;
        bool follows;
    };
    // Following is the default for whatever is not a readable JSON false: another type, a missing
    // key, a repeated key, or an object that is never closed.
    for (auto [text, follows] : std::initializer_list<Case>{
             {R"({"vestrolux_follow_system_accent":false})", false},
             {R"({"vestrolux_follow_system_accent":true})", true},
             {R"({"vestrolux_follow_system_accent":"no"})", true},
             {R"({"vestrolux_follow_system_accent":0})", true},
             {R"({"vestrolux_follow_system_accent":null})", true},
             {R"({})", true},
             {R"({"other":false})", true},
             {R"({"vestrolux_follow_system_accent":false,"vestrolux_follow_system_accent":false})", true},
             {R"({"vestrolux_follow_system_accent":false)", true},
         }) {
        EXPECT_EQ(follows_from_stored(text), follows) << text;
    }
}

TEST(FollowChoice, AStoreThatCannotAnswerMeansFollowing) {
    LogLines lines;
    FakeStore store;
    store.answers["vestrolux_follow_system_accent"] =
        Result<std::string>{std::unexpected(failure(FailureKind::io, "disk gone"))};
    EXPECT_TRUE(follow_system_accent(store.reader()));
    EXPECT_EQ(lines.count("appearance: accent choice not read, following the system: disk gone"), 1);
    // Now the reader returns nullopt instead of an error, a second way of not answering that must
    // end in the same default.
    store.available = false;
    EXPECT_TRUE(follow_system_accent(store.reader()));
}

struct AccentFixture : ::testing::Test {
    // What the desktop answers when AccentState asks. A test assigns a new colour or an error here
    // to change the desktop; the state notices only when it next reads the system.
    std::expected<Rgba, std::string> system = Rgba{0, 99, 177};
    int system_reads = 0;
    AccentState state{[this] {
        ++system_reads;
        return system;
    }};
    FakeStore store;
    FakePages pages;
    LogLines lines;

    // The value goes in unquoted, so "false" becomes the JSON literal and not a string. The
    // doubled braces are fmt's escape for single ones.
    void store_follow(std::string_view value) {
        store.answers["vestrolux_follow_system_accent"] =
            Result<std::string>{fmt::format(R"({{"vestrolux_follow_system_accent":{}}})", value)};
    }
};

TEST_F(AccentFixture, PagesGetTheSystemColourWhileFollowingElseTheBlue) {
    state.refresh_system_accent();
    EXPECT_EQ(state.current_accent(), (Rgba{0, 99, 177}));
    // Switching off does not drop the cached system colour, it only stops current_accent from
    // answering with it.
    state.set_follows(false);
    EXPECT_EQ(state.current_accent(), default_accent);
}

TEST_F(AccentFixture, APageLoadRefreshesAndSetsTheColourInThatPage) {
    // No refresh comes first, so the system colour found in the script was read by the page load
    // itself. Only the page named in the call gets a script; home and agent, which FakePages
    // lists, do not.
    state.accent_page_load("studio", pages);
    ASSERT_EQ(pages.runs.size(), 1u);
    EXPECT_EQ(pages.runs[0].first, "studio");
    EXPECT_NE(pages.runs[0].second.find("rgb(0 99 177)"), std::string::npos);
}

TEST_F(AccentFixture, SwitchingFollowingOffChangesEveryPageOnce) {
    state.refresh_system_accent();
    store_follow("false");
    // The stored false moves the accent from 0 99 177 to 0 122 255, which gives one change line
    // and one script for each of the two listed pages.
    state.set_follow_system_accent(store.reader(), pages);
    EXPECT_EQ(lines.count("appearance: use system accent colour off"), 1);
    EXPECT_EQ(lines.count("appearance: accent changed to [0, 122, 255]"), 1);
    ASSERT_EQ(pages.runs.size(), 2u);  // hidden pages too
    EXPECT_NE(pages.runs[1].second.find("rgb(0 122 255)"), std::string::npos);

    // The same value again: the line, but no script.
    state.set_follow_system_accent(store.reader(), pages);
    EXPECT_EQ(lines.count("appearance: use system accent colour off"), 2);
    EXPECT_EQ(pages.runs.size(), 2u);
}

TEST_F(AccentFixture, SwitchingFollowingOnAgainUsesTheCachedColourWithoutReadingTheSystem) {
    state.refresh_system_accent();
    state.set_follows(false);
    int reads = system_reads;
    store_follow("true");
    state.set_follow_system_accent(store.reader(), pages);
    // The colour sent to the pages is the one cached by refresh_system_accent before following was
    // switched off.
    EXPECT_EQ(system_reads, reads);
    EXPECT_EQ(pages.runs.size(), 2u);
    EXPECT_NE(pages.runs[0].second.find("rgb(0 99 177)"), std::string::npos);
}

TEST_F(AccentFixture, ASystemColourEqualToTheBlueChangesNothingWhenFollowingStops) {
    // What counts is whether the resulting colour differs, not whether the choice did: blue before
    // and blue after means no script and no change line.
    system = default_accent;
    state.refresh_system_accent();
    store_follow("false");
    state.set_follow_system_accent(store.reader(), pages);
    EXPECT_EQ(lines.count("appearance: use system accent colour off"), 1);
    EXPECT_EQ(lines.count("accent changed"), 0);
    EXPECT_TRUE(pages.runs.empty());
}

TEST_F(AccentFixture, RepeatedSystemEventsApplyANewColourOnce) {
    state.refresh_system_accent();
    state.remember_last_seen();
    system = Rgba{200, 30, 90};
    // One colour change announced three times must give two runs, one per page, and not six.
    for (int i = 0; i < 3; ++i) state.on_system_change(pages);
    EXPECT_EQ(pages.runs.size(), 2u);
    EXPECT_EQ(lines.count("appearance: accent changed to [200, 30, 90]"), 1);

    // A light/dark switch that keeps the colour runs nothing.
    state.on_system_change(pages);
    EXPECT_EQ(pages.runs.size(), 2u);
}

TEST_F(AccentFixture, NoScriptWhenNotFollowingAndTheSystemColourChanges) {
    state.refresh_system_accent();
    state.remember_last_seen();
    state.set_follows(false);
    system = Rgba{1, 2, 3};
    // With following off the pages show default_accent both before and after the event, so there
    // is nothing to send.
    state.on_system_change(pages);
    EXPECT_TRUE(pages.runs.empty());
    EXPECT_EQ(lines.count("accent changed"), 0);
}

TEST_F(AccentFixture, AnUnreadableSystemIsLoggedOnceAndPagesGetTheBlue) {
    system = std::unexpected(std::string("no display"));
    state.refresh_system_accent();
    state.accent_page_load("home", pages);
    state.accent_page_load("home", pages);
    // The refresh and both page loads meet an unreadable system, yet the reason is logged once.
    // The page loads still run their script, with the blue.
    EXPECT_EQ(lines.count("appearance: no theme accent, the accent stays Vestrolux blue: no display"), 1);
    ASSERT_EQ(pages.runs.size(), 2u);
    EXPECT_NE(pages.runs[1].second.find("rgb(0 122 255)"), std::string::npos);
    // Following on with nothing cached: the line, nothing else.
    store_follow("true");
    state.set_follow_system_accent(store.reader(), pages);
    EXPECT_EQ(lines.count("appearance: use system accent colour on"), 1);
    EXPECT_EQ(pages.runs.size(), 2u);
}

TEST_F(AccentFixture, ARefusedPageIsNamedAndTheOthersStillGetTheColour) {
    state.refresh_system_accent();
    // Home is the first label, so a loop that stopped at the first failure would never reach
    // agent.
    pages.refuse = "home";
    store_follow("false");
    state.set_follow_system_accent(store.reader(), pages);
    EXPECT_EQ(lines.count("appearance: accent not set in home: the page is gone"), 1);
    ASSERT_EQ(pages.runs.size(), 1u);
    EXPECT_EQ(pages.runs[0].first, "agent");
}

// ---- window theme ----

struct FakeWindow : ThemedWindow {
    std::string name = "studio";
    // The theme the window reports as actually in force. It can also be an error, for a window
    // that gives no answer.
    Result<WindowTheme> effective = WindowTheme::light;
    bool refuse_theme = false;
    std::optional<WindowTheme> theme;
    // Recorded separately because the window and its web view each have a background. Empty means
    // the setter was never called.
    std::optional<Rgba> background, webview_background;

    std::string label() const override { return name; }
    Result<void> set_theme(WindowTheme value) override {
        if (refuse_theme) return std::unexpected(failure(FailureKind::shell, "no window"));
        theme = value;
        return {};
    }
    Result<WindowTheme> effective_theme() override { return effective; }
    Result<void> set_background(Rgba colour) override {
        background = colour;
        return {};
    }
    Result<void> set_webview_background(Rgba colour) override {
        webview_background = colour;
        return {};
    }
};

TEST(WindowTheme, StoredValuesAreExactWords) {
    struct Case {
        std::string_view text;
        StoredTheme theme;
    };
    // Only the exact lower-case words dark and light count. Other text, other types, a missing key
    // and unparsable input all fall back to system.
    for (auto [text, theme] : std::initializer_list<Case>{
             {R"({"vestrolux_theme":"dark"})", StoredTheme::dark},
             {R"({"vestrolux_theme":"light"})", StoredTheme::light},
             {R"({"vestrolux_theme":"Dark"})", StoredTheme::system},
             {R"({"vestrolux_theme":"system"})", StoredTheme::system},
             {R"({"vestrolux_theme":1})", StoredTheme::system},
             {R"({"vestrolux_theme":null})", StoredTheme::system},
             {R"({})", StoredTheme::system},
             {R"(not json)", StoredTheme::system},
         }) {
        EXPECT_EQ(theme_from_stored(text), theme) << text;
    }
}

// One row of the theme test. The name ends up in the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct ThemeCase {
    std::string_view name;
    std::string_view kind;
    std::optional<std::string_view> stored;  // nullopt: the store fails
    // What the fake window answers about its theme. It decides the background only when the stored
    // choice comes out as system.
    Result<WindowTheme> effective;
    WindowTheme theme;
    // Empty means that no background may be set at all, as for about, which is a main window
    // without a solid background.
    std::optional<Rgba> background;
};

class WindowThemeCases : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(WindowThemeCases, ThemeAndBackground) {
    const auto& c = GetParam();
    FakeStore store;
    store.answers["vestrolux_theme"] =
        c.stored ? Result<std::string>{fmt::format(R"({{"vestrolux_theme":"{}"}})", *c.stored)}
                 : Result<std::string>{std::unexpected(failure(FailureKind::io, "x"))};
    FakeWindow window;
    window.effective = c.effective;
    apply_window_theme(store.reader(), c.kind, window);
    // WindowTheme::none has to be set explicitly: an optional left empty because set_theme was
    // never called does not equal it.
    EXPECT_EQ(window.theme, c.theme);
    EXPECT_EQ(window.background, c.background);
    EXPECT_EQ(window.webview_background, c.background);
}

// A stored dark or light wins over the desktop, so light_camera gets the light background on a
// dark desktop. A choice that comes out as system sets WindowTheme::none and takes the background
// from the effective theme; if that question fails, the background is dark.
INSTANTIATE_TEST_SUITE_P(
    All, WindowThemeCases,
    ::testing::Values(
        ThemeCase{"dark_studio", "studio", "dark", WindowTheme::light, WindowTheme::dark, kDarkBackground},
        ThemeCase{"light_about_no_background", "about", "light", WindowTheme::light, WindowTheme::light, std::nullopt},
        ThemeCase{"capital_dark_follows_system", "home", "Dark", WindowTheme::light, WindowTheme::none,
                  kLightBackground},
        ThemeCase{"system_on_dark_desktop", "home", "system", WindowTheme::dark, WindowTheme::none, kDarkBackground},
        ThemeCase{"unanswered_question_is_dark", "settings", std::nullopt,
                  Result<WindowTheme>{std::unexpected(failure(FailureKind::shell, "x"))}, WindowTheme::none,
                  kDarkBackground},
        ThemeCase{"light_camera", "camera", "light", WindowTheme::dark, WindowTheme::light, kLightBackground}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(WindowTheme, ARefusedThemeIsLoggedAndTheBackgroundStillSet) {
    LogLines lines;
    FakeStore store;
    store.answers["vestrolux_theme"] = Result<std::string>{R"({"vestrolux_theme":"dark"})"};
    FakeWindow window;
    // The theme and the background are separate steps, and a failure of the first must not skip
    // the second.
    window.refuse_theme = true;
    apply_window_theme(store.reader(), "studio", window);
    EXPECT_EQ(lines.count("window studio: theme not applied: no window"), 1);
    EXPECT_EQ(window.background, kDarkBackground);
}

TEST(WindowTheme, AWrittenThemeReachesOnlyOpenMainWindowsInKindOrder) {
    FakeStore store;
    store.answers["vestrolux_theme"] = Result<std::string>{R"({"vestrolux_theme":"dark"})"};
    std::map<std::string, FakeWindow, std::less<>> open;
    // operator[] creates each window with the default name studio, so the name is overwritten with
    // the label it is stored under.
    for (auto label : {"camera", "studio", "teleprompter", "bubble"}) open[label].name = label;
    std::vector<std::string> asked, themed;
    // Null tells the caller that no window with this label is open; the walk must go on to the
    // next label.
    apply_theme_to_open_windows(store.reader(), [&](std::string_view label) -> ThemedWindow* {
        asked.emplace_back(label);
        auto found = open.find(label);
        if (found == open.end()) return nullptr;
        themed.emplace_back(label);
        return &found->second;
    });
    // The map would give camera before studio. The expected order is that of the kind table, where
    // studio comes first.
    EXPECT_EQ(themed, (std::vector<std::string>{"studio", "camera"}));
    // One question for each of the eight kinds with the main_window trait. Teleprompter and bubble
    // are open but lack the trait, so nobody asks for them.
    EXPECT_EQ(asked.size(), 8u);
    EXPECT_FALSE(open["teleprompter"].theme.has_value());
    EXPECT_EQ(open["camera"].theme, WindowTheme::dark);
}

}  // namespace
}  // namespace vx::appearance
