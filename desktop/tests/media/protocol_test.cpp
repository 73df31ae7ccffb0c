/*
 * Checks the media server's decisions that need no socket: the plan for a Range header, the
 * content type from an extension or from the first bytes, and what a request path names. These are
 * functions from text to a result, so the tests are tables or lists of calls with no shared state.
 * The range table compares plans as text, which describe produces.
 */
#include "desktop/src/media/protocol.hpp"

#include <gtest/gtest.h>

namespace vx::media {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;

// Gives text such as "206 200-299", both ends inclusive. The final std::get relies on RangePlan
// having just three alternatives: a fourth would need its own branch here, or it would throw.
std::string describe(const RangePlan& plan) {
    if (std::holds_alternative<WholeFile>(plan)) return "200";
    if (std::holds_alternative<Unsatisfiable>(plan)) return "416";
    const auto& range = std::get<ByteRange>(plan);
    return "206 " + std::to_string(range.start) + "-" + std::to_string(range.end);
}

// Pieces that start at or past the end are dropped, and 416 follows when none is left. A malformed
// header means the whole file, but for an empty file even "bytes=junk" gives 416.
TEST(RangePlan, FollowsTheRulesOfOneCoveringRange) {
    struct Case {
        std::optional<std::string_view> header;
        std::uint64_t length;
        std::string_view plan;
    };
    // An open-ended range is capped at 8 MiB (8 * 1,048,576 = 8,388,608 bytes, so 0-8388607) and a
    // closed one at 64 MiB (0-67108863). Several pieces become one range from the lowest start to
    // the highest end. A suffix counts back from the end: -100 of 300 starts at 200, and -500 at
    // 0.
    for (auto [header, length, plan] : std::initializer_list<Case>{
             {std::nullopt, 300, "200"},
             {"bytes=0-", 100 * kMiB, "206 0-8388607"},
             {"bytes=0-99999999", 100 * kMiB, "206 0-67108863"},
             {"bytes=0-99,200-299", 100 * kMiB, "206 0-299"},
             {"bytes=-500", 300, "206 0-299"},
             {"bytes=-100", 300, "206 200-299"},
             {"bytes=-0", 300, "416"},
             {"bytes=400-", 300, "416"},
             {"bytes=400-,0-9", 300, "206 0-9"},
             {"bytes=5-2", 300, "200"},
             {"bytes=abc", 300, "200"},
             {"bytes=0-1,", 300, "200"},
             {"bytes=", 300, "200"},
             {"items=0-1", 300, "200"},
             {"bytes=-", 300, "200"},
             {"bytes=+5-+9", 300, "206 5-9"},
             {"bytes=+-9", 300, "200"},
             {"bytes=0-18446744073709551616", 300, "200"},  // overflow
             {"  bytes= 1 - 2 , 4-5 ", 300, "206 1-5"},
             {"Bytes=0-1", 300, "200"},
             {"bytes=0-1\x80", 300, "200"},  // not visible ASCII: no header at all
             {"bytes=0-1", 0, "416"},
             {"bytes=junk", 0, "416"},
             {"bytes", 0, "200"},
             {std::nullopt, 0, "200"},
             {"bytes=290-,0-1", 300, "206 0-299"},
             {"bytes=0-1,10-", 100 * kMiB, "206 0-8388607"},  // one open-ended piece caps the whole
             {"bytes=250-400", 300, "206 250-299"},
         }) {
        EXPECT_EQ(describe(plan_range(header, length)), plan) << header.value_or("(none)") << " of " << length;
    }
}

TEST(ContentType, ComesFromTheExtensionInAnyCase) {
    EXPECT_EQ(content_type_by_extension("Clip.MP4"), "video/mp4");
    EXPECT_EQ(content_type_by_extension("a.jpeg"), "image/jpeg");
    EXPECT_EQ(content_type_by_extension("a.m4a"), "audio/mp4");
    EXPECT_EQ(content_type_by_extension("a.json"), "application/json");
    // The last extension decides, so an unfinished .mp4 gets no type.
    EXPECT_FALSE(content_type_by_extension("a.mp4.partial"));
    EXPECT_FALSE(content_type_by_extension("noextension"));
    EXPECT_FALSE(content_type_by_extension("a.\xff"));
}

TEST(ContentType, IsSniffedFromTheFirstBytes) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view bytes, type;
    };
    // The sv suffix keeps the NUL bytes that would otherwise end a literal. Literals are split
    // before "ftyp" because f is a hex digit and would be read as part of the escape. The brand
    // after ftyp separates audio/mp4 from video/mp4, and RIFF needs WAVE at byte 8.
    for (auto [bytes, type] : std::initializer_list<Case>{
             {"ID3\x04", "audio/mpeg"},
             {"\xff\xfb\x90", "audio/mpeg"},
             {"\xff\xf1\x50", "audio/aac"},
             {"\xff\x10\x00\x00" "ftypisom"sv, "video/mp4"},  // no frame sync: the ftyp test still runs
             {"OggS\0\0"sv, "audio/ogg"},
             {"fLaC", "audio/flac"},
             {"RIFF\0\0\0\0WAVE"sv, "audio/wav"},
             {"RIFF\0\0\0\0AVI "sv, "application/octet-stream"},
             {"\0\0\0\x20" "ftypM4A "sv, "audio/mp4"},
             {"\0\0\0\x20" "ftypisom"sv, "video/mp4"},
             {"\x89PNG\r\n\x1a\n", "application/octet-stream"},
             {"", "application/octet-stream"},
             {"I", "application/octet-stream"},
         }) {
        EXPECT_EQ(sniff_content_type(bytes), type);
    }
}

TEST(RequestPath, NamesAWallpaperOrAMediaFileVerbatim) {
    // An empty result means the path was classified as something other than a wallpaper.
    auto wallpaper = [](std::string_view path) -> std::optional<std::string> {
        auto kind = classify_request_path(path);
        if (auto* found = std::get_if<WallpaperPath>(&kind)) return found->name;
        return std::nullopt;
    };
    EXPECT_EQ(wallpaper("wallpapers/x.jpg"), "x.jpg");
    // Only the upper-case %2F is taken as the separator; the lower-case form is not a wallpaper
    // path.
    EXPECT_EQ(wallpaper("wallpapers%2Fx.jpg"), "x.jpg");
    EXPECT_EQ(wallpaper("wallpapers%2fx.jpg"), std::nullopt);
    // An encoded parent step stays encoded: the catalogue then refuses that text.
    EXPECT_EQ(wallpaper("wallpapers/%2E%2E%2Fx.jpg"), "%2E%2E%2Fx.jpg");
    EXPECT_EQ(wallpaper("wallpapers"), std::nullopt);
    // The name keeps its %2E undecoded. std::get throws if the path is not classified as a media
    // file.
    EXPECT_EQ(std::get<MediaPath>(classify_request_path("clip%2Emp4")).name, "clip%2Emp4");
}

}  // namespace
}  // namespace vx::media
