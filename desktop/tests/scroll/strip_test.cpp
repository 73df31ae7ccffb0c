/*
 * Follows captured rows from the strip file they are spilled to, through patches made there, to
 * the PNG that replaces whatever stood at the destination. The spill tests call the strip
 * functions directly and read the raw bytes back; the picture tests feed a generated page to a
 * Capture and check what write_stitched_picture leaves on disk. Both work on the stitcher, and its
 * strip file goes when it does.
 */
#include <gtest/gtest.h>

#include <zlib.h>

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
    // Both calls ask for number 1700; the second finds that name taken and moves on to 1701.
    auto first = create_strip(folder.path(), 1700).value();
    auto second = create_strip(folder.path(), 1700).value();
    EXPECT_EQ(first.path.filename(), "scroll-1700.strip");
    EXPECT_EQ(second.path.filename(), "scroll-1701.strip");
    EXPECT_EQ(fs::status(first.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SpillFile, StartUpRemovesOnlyLeftoverSpillFiles) {
    vx::test::TempFolder folder("vx-strip");
    // Near misses of the name pattern: the second has no digits, the third goes on after .strip
    // and the fourth lacks the scroll- prefix.
    for (const char* name : {"scroll-12.strip", "scroll-.strip", "scroll-12.strip.bak", "other.strip"})
        std::ofstream(folder.path() / name) << "x";
    remove_stale_strips(folder.path());
    EXPECT_FALSE(fs::exists(folder.path() / "scroll-12.strip"));
    for (const char* kept : {"scroll-.strip", "scroll-12.strip.bak", "other.strip"})
        EXPECT_TRUE(fs::exists(folder.path() / kept)) << kept;
    remove_stale_strips(folder.path() / "missing");
}

TEST(SpillFile, APatchWritesInPlaceAndTheNextAppendGoesToTheEnd) {
    // Declared ahead of the capture because the callback refers to it and so must not outlive it.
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
    // Seven rows of 400 bytes. The patch stopped at byte 2080, so an append that carried on from
    // there would leave only 2480 bytes.
    ASSERT_EQ(text.size(), 100U * 4 * 7);
    // The spans copy frame row 1, columns 10 to 20, into strip row 5: 5 * 400 + 10 * 4 = 2040, and
    // ten pixels take 40 bytes. The bytes on either side must stay zero.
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

// Strict readers (ImageMagick, gdk-pixbuf) refuse a file with one bad checksum, where libpng's
// simple reader lets the last chunk's pass.
TEST(FinishedPicture, EveryChunkCarriesItsChecksum) {
    const auto page = testing::make_page(30, 20, 5);
    Capture capture;
    capture.add(page.pixels, 30);
    const auto destination = capture.folder.path() / "page.png";
    ASSERT_TRUE(write_stitched_picture(*capture.stitcher, destination));
    const std::string bytes = file_text(destination);
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24 |
               std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16 |
               std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8 |
               std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
    };
    std::vector<std::string> types;
    // Skips the 8-byte PNG signature, then walks chunks of length, type, data and checksum. IHDR
    // has 13 data bytes, so its checksum is at 8 + 8 + 13 = 29 and the next chunk starts at 33.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = u32(at);
        const auto* start = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
        // The checksum covers type and data but not the length field, hence the start at + 4 and
        // the 4 extra bytes.
        const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), start, length + 4));
        types.push_back(bytes.substr(at + 4, 4));
        EXPECT_EQ(crc, u32(at + 8 + length)) << types.back() << " at " << at;
        at += 12 + length;
    }
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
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
