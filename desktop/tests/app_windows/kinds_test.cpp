#include <gtest/gtest.h>

#include "desktop/src/app_windows/kinds.hpp"

namespace vx::app_windows {
namespace {

TEST(WindowKinds, WordsLabelsAndPagesFollowTheTable) {
    ASSERT_EQ(kinds().size(), 21u);
    for (std::size_t i = 0; i < kinds().size(); ++i) EXPECT_EQ(static_cast<std::size_t>(kinds()[i].kind), i);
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
    EXPECT_TRUE(text.starts_with("unknown variant `scroll-preview`, expected one of `home`, `settings`")) << text;
    EXPECT_TRUE(text.ends_with("`about`, `teleprompter`")) << text;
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
        std::optional<QueryRect> rect;
    };
    const Case cases[] = {
        {"x=10&y=20&w=300&h=200&focus=1", QueryRect{10, 20, 300, 200}},
        {"x=10&y=20&w=0.5&h=200", std::nullopt},
        {"x=10&y=20&w=300", std::nullopt},
        {"x=1&x=2&y=3&w=4&h=5", QueryRect{2, 3, 4, 5}},
        {"x=abc&x=7&y=0&w=1&h=1", QueryRect{7, 0, 1, 1}},
        {"x=7&x=abc&y=0&w=1&h=1", std::nullopt},
        {"sx=1&sy=2&sw=3&sh=4", std::nullopt},
        {"??x=0&y=0&w=100&h=100", QueryRect{0, 0, 100, 100}},
        {"x=inf&y=0&w=1&h=1", std::nullopt},
        {"x&y=0&x=-5.5&w=1&h=1", QueryRect{-5.5, 0, 1, 1}},
        {"x=1e2&y=+3&w=1&h=1", QueryRect{100, 3, 1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(query_rect(c.query), c.rect) << c.query;
}

}  // namespace
}  // namespace vx::app_windows
