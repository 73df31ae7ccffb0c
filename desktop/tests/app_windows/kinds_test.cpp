/*
 * Pins the window-kind table and the functions that read it, so that an edited row or a changed
 * parsing rule shows up as a failed comparison. The table tests walk kinds() and compare words,
 * labels, titles, traits and placement data with literal expectations. The last two tests feed
 * small case lists to page_address, which joins a kind's page with an optional query, and to
 * query_rect, which reads a frame out of such a query. The tests share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "desktop/src/app_windows/kinds.hpp"

namespace vx::app_windows {
namespace {

TEST(WindowKinds, WordsLabelsAndPagesFollowTheTable) {
    ASSERT_EQ(kinds().size(), 21u);
    // Row i has to describe the kind whose enum value is i, which is what indexing the table by
    // enum value needs. An enumerator added in the middle without its row in the same place shifts
    // the later ones and fails here.
    for (std::size_t i = 0; i < kinds().size(); ++i) EXPECT_EQ(static_cast<std::size_t>(kinds()[i].kind), i);
    // A kind has two spellings: the word `scrollPreview` and the window label `scroll-preview`.
    // parse_kind takes only the word and compares case, so neither the label nor `Home` is
    // accepted.
    EXPECT_EQ(parse_kind("scrollPreview"), WindowKind::scroll_preview);
    EXPECT_EQ(info(WindowKind::scroll_preview).label, "scroll-preview");
    EXPECT_EQ(parse_kind("scroll-preview"), std::nullopt);
    EXPECT_EQ(parse_kind("Home"), std::nullopt);
    EXPECT_EQ(info(WindowKind::studio).page, "index.html");
    EXPECT_EQ(info(WindowKind::camera).title, "Camera only");
    EXPECT_EQ(info(WindowKind::worker).title, "Vestrolux Overlay");
}

TEST(WindowKinds, UnknownWordNamesEveryKind) {
    auto text = unknown_kind_text("scroll-preview");
    // Only the two ends of the message are compared, which still fixes the order of the listed
    // words: home and settings first, about and teleprompter last.
    EXPECT_TRUE(text.starts_with("unknown variant `scroll-preview`, expected one of `home`, `settings`")) << text;
    EXPECT_TRUE(text.ends_with("`about`, `teleprompter`")) << text;
}

// Each behaviour that used to be a list of kinds somewhere is a column now; these are the lists the
// program relies on, so an edit of one row that changes who gets a behaviour shows up here.
TEST(WindowKinds, TraitColumnsHoldExactlyTheseKinds) {
    using enum WindowKind;
    struct Case {
        Trait trait;
        std::vector<WindowKind> kinds;  // in table order
    };
    const Case cases[] = {
        {Trait::main_window, {home, settings, studio, recorder, permissions, camera, update, about}},
        {Trait::solid_background, {home, settings, studio, camera, update}},
        {Trait::handle_listed, {home, settings, studio, recorder, permissions, tray, update, about}},
        {Trait::always_excluded,
         {region, panel, bubble, outline, picker, scroll, scroll_preview, countdown, ink, teleprompter}},
        {Trait::left_alone, {worker, agent, bubble, teleprompter}},
        {Trait::reframed_on_reopen, {region, outline, picker, scroll, scroll_preview}},
        {Trait::keeps_same_page, {studio}},
        {Trait::non_activating, {panel, bubble, teleprompter}},
        {Trait::click_through, {outline, scroll_preview, countdown, ink}},
        {Trait::catches_clicks, {region}},
        {Trait::fullscreen, {region, picker}},
        {Trait::on_pointer_monitor, {settings, tray, teleprompter}},
        {Trait::follows_pointer, {tray}},
        {Trait::returns_home, {recorder, camera}},
        {Trait::no_focus, {panel, scroll, scroll_preview, countdown, ink, teleprompter}},
        {Trait::unthrottled, {studio, worker, agent}},
    };
    for (const auto& c : cases) {
        std::vector<WindowKind> found;
        for (const auto& entry : kinds()) {
            if (entry.has(c.trait)) found.push_back(entry.kind);
        }
        // The vectors are compared element by element, so an expected list with the right kinds
        // but not in table order fails too.
        EXPECT_EQ(found, c.kinds) << "trait " << static_cast<int>(c.trait);
    }
}

TEST(WindowKinds, RowsAreCompleteForTheirPlacement) {
    for (const auto& entry : kinds()) {
        SCOPED_TRACE(std::string(entry.word));
        bool fixed_title = entry.title == kPanelTitle || entry.title == kOverlayTitle;
        // Panels and overlays are the windows kept out of captures by title; a main window never is one.
        EXPECT_FALSE(fixed_title && entry.has(Trait::main_window));
        // Solid background implies main window but not the reverse: home has both, recorder is a
        // main window without the background.
        EXPECT_FALSE(entry.has(Trait::solid_background) && !entry.has(Trait::main_window));
        // A placement that works from stored data must find that data in its row: a size, a
        // minimum size as well for the settings area, or the key of a saved frame. Other
        // placements need nothing checked here.
        switch (entry.placement) {
            case Placement::query_frame:
            case Placement::bottom_centre:
            case Placement::tray_corner:
            case Placement::centred: EXPECT_TRUE(entry.size); break;
            case Placement::settings_area: EXPECT_TRUE(entry.size && entry.min_size); break;
            case Placement::saved_bubble:
            case Placement::saved_camera:
            case Placement::saved_teleprompter: EXPECT_FALSE(entry.saved_frame_key.empty()); break;
            default: break;
        }
    }
    EXPECT_EQ(kind_of_label("scroll-preview"), WindowKind::scroll_preview);
    // A label must match in full; the numbered `region-2` is not taken for region.
    EXPECT_EQ(kind_of_label("region-2"), std::nullopt);
    EXPECT_TRUE(is_main_window("camera"));
    EXPECT_FALSE(is_main_window("tray"));
}

TEST(PageAddress, DropsLeadingQuestionMarks) {
    struct Case {
        WindowKind kind;
        std::optional<std::string> query;
        std::string address;
    };
    const Case cases[] = {
        {WindowKind::home, std::nullopt, "/windows/home.html"},
        {WindowKind::home, "", "/windows/home.html"},
        {WindowKind::home, "a=1", "/windows/home.html?a=1"},
        {WindowKind::home, "??a=1", "/windows/home.html?a=1"},
        {WindowKind::home, "???", "/windows/home.html?"},
        {WindowKind::studio, "stopRecording=1", "/index.html?stopRecording=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(page_address(c.kind, c.query), c.address) << c.query.value_or("(none)");
}

TEST(QueryRect, LastOccurrenceDecidesAndAllFourAreNeeded) {
    struct Case {
        std::string_view query;
        std::optional<Rect> rect;
    };
    // The last occurrence of a name counts even when it is unreadable: `x=abc&x=7` gives 7, but
    // `x=7&x=abc` gives no rectangle. Names match whole, so `sx` is not `x`. A width of 0.5 is
    // refused and 1 is accepted, infinity is refused, and `1e2` reads as 100.
    const Case cases[] = {
        {"x=10&y=20&w=300&h=200&focus=1", Rect{10, 20, 300, 200}},
        {"x=10&y=20&w=0.5&h=200", std::nullopt},
        {"x=10&y=20&w=300", std::nullopt},
        {"x=1&x=2&y=3&w=4&h=5", Rect{2, 3, 4, 5}},
        {"x=abc&x=7&y=0&w=1&h=1", Rect{7, 0, 1, 1}},
        {"x=7&x=abc&y=0&w=1&h=1", std::nullopt},
        {"sx=1&sy=2&sw=3&sh=4", std::nullopt},
        {"??x=0&y=0&w=100&h=100", Rect{0, 0, 100, 100}},
        {"x=inf&y=0&w=1&h=1", std::nullopt},
        {"x&y=0&x=-5.5&w=1&h=1", Rect{-5.5, 0, 1, 1}},
        {"x=1e2&y=+3&w=1&h=1", Rect{100, 3, 1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(query_rect(c.query), c.rect) << c.query;
}

}  // namespace
}  // namespace vx::app_windows
