#include <gtest/gtest.h>

#include <fstream>

#include "desktop/tests/scroll/capture_fixture.hpp"

namespace vx::scroll {
namespace {

namespace fs = std::filesystem;
using testing::Capture;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SpillFile, CapturesStartedInOneMillisecondGetTheirOwnFiles) {
    vx::test::TempFolder folder("vx-strip");
    auto first = create_strip(folder.path(), 1700).value();
    auto second = create_strip(folder.path(), 1700).value();
    EXPECT_EQ(first.path.filename(), "scroll-1700.strip");
    EXPECT_EQ(second.path.filename(), "scroll-1701.strip");
    EXPECT_EQ(fs::status(first.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SpillFile, StartUpRemovesOnlyLeftoverSpillFiles) {
    vx::test::TempFolder folder("vx-strip");
    for (const char* name : {"scroll-12.strip", "scroll-.strip", "scroll-12.strip.bak", "other.strip"})
        std::ofstream(folder.path() / name) << "x";
    remove_stale_strips(folder.path());
    EXPECT_FALSE(fs::exists(folder.path() / "scroll-12.strip"));
    for (const char* kept : {"scroll-.strip", "scroll-12.strip.bak", "other.strip"})
        EXPECT_TRUE(fs::exists(folder.path() / kept)) << kept;
    remove_stale_strips(folder.path() / "missing");
}

TEST(SpillFile, APatchWritesInPlaceAndTheNextAppendGoesToTheEnd) {
    std::vector<PreviewRowsEvent::Kind> heard;
    Capture capture(kMaxPictureRows, [&](const PreviewRowsEvent& event) { heard.push_back(event.kind); });
    Stitcher& s = *capture.stitcher;
    s.frame_width = 100;
    const std::vector<std::uint8_t> rows(std::size_t{100} * 4 * 6, 0);
    ASSERT_TRUE(append_rows(s, rows, 6));
    std::vector<std::uint8_t> frame(std::size_t{100} * 4 * 2, 0);
    for (std::size_t i = 0; i < std::size_t{100} * 4; ++i)
        frame[(std::size_t{100} * 4) + i] = static_cast<std::uint8_t>(1 + i % 200);
    const RepairSpan spans[] = {{1, 5, 10, 15}, {1, 5, 15, 20}};  // touching: one write
    ASSERT_TRUE(patch_rows(s, frame, spans));
    const std::vector<std::uint8_t> more(std::size_t{100} * 4, 9);
    ASSERT_TRUE(append_rows(s, more, 1));
    ASSERT_TRUE(s.writer.flush());
    const std::string text = file_text(s.strip_path);
    ASSERT_EQ(text.size(), 100U * 4 * 7);
    EXPECT_EQ(text.substr(2040, 40), std::string(frame.begin() + 400 + 40, frame.begin() + 400 + 80));
    EXPECT_EQ(text[2039], 0);
    EXPECT_EQ(text[2080], 0);
    EXPECT_EQ(text.back(), 9);
    EXPECT_EQ(heard, (std::vector{PreviewRowsEvent::Kind::appended, PreviewRowsEvent::Kind::patched,
                                  PreviewRowsEvent::Kind::appended}));
}

TEST(FinishedPicture, GoesThroughAPartialFileThatReplacesAnOlderPicture) {
    const auto page = testing::make_page(50, 40, 4);
    Capture capture;
    capture.add(page.pixels, 50);
    const auto destination = capture.folder.path() / "page.png";
    std::ofstream(destination) << "older";
    const auto size = write_stitched_picture(*capture.stitcher, destination).value();
    EXPECT_EQ(size.width, 50U);
    EXPECT_EQ(size.height, 40U);
    EXPECT_FALSE(fs::exists(capture.folder.path() / "page.png.partial"));
    EXPECT_TRUE(testing::read_png(destination).pixels == page.pixels);
    const auto strip = capture.stitcher->strip_path;
    capture.stitcher.reset();
    EXPECT_FALSE(fs::exists(strip));
}

TEST(FinishedPicture, AFolderThatCannotTakeThePictureFailsWithTheSystemsError) {
    const auto page = testing::make_page(8, 8, 4);
    Capture capture;
    capture.add(page.pixels, 8);
    auto result = write_stitched_picture(*capture.stitcher, capture.folder.path() / "missing" / "page.png");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FailureKind::io);
}

}  // namespace
}  // namespace vx::scroll
