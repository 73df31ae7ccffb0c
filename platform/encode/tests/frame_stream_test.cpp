// The export's GIF and VP9 streams on their own: what ffmpeg reads back from what they give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/encode/frame_stream.hpp"
#include "tests/support/command.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::platform::encode {
namespace {

constexpr int kWidth = 256, kHeight = 64;

// RGBA pictures of 256 shades each: a ramp of one channel across the width, over a grey that steps
// down the rows. No palette can hold two of them together.
std::string ramp(int channel) {
    std::string pixels(std::size_t{kWidth} * kHeight * 4, '\0');
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto* p = pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<char>(c == channel ? x : (y / 16) * 20);
            p[3] = static_cast<char>(255);
        }
    return pixels;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GifFrames, EachPictureGetsItsOwnPaletteAndTheFileLoopsAtItsPicturesTimes) {
    ASSERT_TRUE(stream_available(StreamCodec::gif));
    auto stream = open_frame_stream(StreamCodec::gif, {.width = kWidth, .height = kHeight, .frame_rate = 12});
    ASSERT_TRUE(stream) << stream.error().message;
    const std::vector<std::string> pictures{ramp(0), ramp(2), ramp(1), ramp(0)};
    std::string file;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        auto piece = (*stream)->encode(reinterpret_cast<const std::uint8_t*>(pictures[i].data()), PixelLayout::rgba,
                                       false, static_cast<double>(i) / 12, 1.0 / 12);
        ASSERT_TRUE(piece) << piece.error().message;
        file += piece->data;
    }
    EXPECT_FALSE((*stream)->takes(PixelLayout::i420));
    auto rest = (*stream)->finish();
    ASSERT_TRUE(rest) << rest.error().message;
    file += *rest;
    // A second finish has nothing more, and a picture after it is refused.
    EXPECT_EQ((*stream)->finish().value_or("x"), "");
    EXPECT_FALSE((*stream)->encode(reinterpret_cast<const std::uint8_t*>(pictures[0].data()), PixelLayout::rgba, false,
                                   1, 1.0 / 12));

    test::TempFolder folder{"vx-gif-frames"};
    const auto gif = folder.path() / "out.gif";
    std::ofstream(gif, std::ios::binary) << file;
    EXPECT_NE(file.find(std::string_view("NETSCAPE2.0\x03\x01\x00\x00\x00", 16)), std::string::npos);
    EXPECT_EQ(file.back(), ';');
    // Delays of 8, 9, 8 and 8 hundredths: the pictures' times rounded, 33 in all for a third of a second.
    EXPECT_EQ(test::output_of(
                  fmt::format("ffprobe -v error -show_entries packet=pts,duration -of csv=p=0 '{}'", gif.string())),
              "0,8\n8,9\n17,8\n25,8\n");
    const auto rgb = folder.path() / "out.rgb";
    ASSERT_EQ(test::output_of(fmt::format("ffmpeg -v error -y -i '{}' -f rawvideo -pix_fmt rgba '{}' && echo ok",
                                          gif.string(), rgb.string())),
              "ok\n");
    const auto decoded = read_all(rgb);
    ASSERT_EQ(decoded.size(), pictures.size() * pictures[0].size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        int worst = 0;
        for (std::size_t at = 0; at < pictures[i].size(); ++at) {
            if (at % 4 == 3) continue;
            const int a = static_cast<std::uint8_t>(pictures[i][at]);
            const int b = static_cast<std::uint8_t>(decoded[i * pictures[i].size() + at]);
            worst = std::max(worst, std::abs(a - b));
        }
        // 256 shades of one channel and 4 greys under them: more than 256 colours, so a few of the
        // shades share an entry, but none drifts the way one palette for every picture would make it.
        EXPECT_LE(worst, 4) << "picture " << i;
    }
}

TEST(Vp9Frames, EveryPictureGivesOnePacketAndKeyFramesComeWhereAsked) {
    ASSERT_TRUE(stream_available(StreamCodec::vp9));
    auto stream =
        open_frame_stream(StreamCodec::vp9, {.width = 320, .height = 180, .bitrate = 500'000, .frame_rate = 30});
    ASSERT_TRUE(stream) << stream.error().message;
    EXPECT_FALSE((*stream)->takes(PixelLayout::rgba));
    std::string planes(320 * 180 * 3 / 2, '\x80');
    std::vector<bool> keys;
    for (int i = 0; i < 20; ++i) {
        std::fill_n(planes.begin(), 320 * 180, static_cast<char>(16 + i * 10));
        auto piece = (*stream)->encode(reinterpret_cast<const std::uint8_t*>(planes.data()), PixelLayout::i420,
                                       i == 0 || i == 13, i / 30.0, 1 / 30.0);
        ASSERT_TRUE(piece) << piece.error().message;
        EXPECT_FALSE(piece->data.empty());
        keys.push_back(piece->key);
    }
    std::vector<bool> expected(20, false);
    expected[0] = expected[13] = true;
    EXPECT_EQ(keys, expected);
    EXPECT_EQ((*stream)->finish().value_or("x"), "");
}

}  // namespace
}  // namespace vx::platform::encode
