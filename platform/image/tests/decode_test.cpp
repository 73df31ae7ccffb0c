/*
 * Checks that pictures of several formats decode to the same RGB rows, that damaged or oversized
 * input is refused with the expected message and little memory, and that the scaler weighs source
 * pixels correctly. The decoder pushes its output into a row sink: `begin` with the size, then the
 * rows. One sink here collects the bytes for comparison, while `AreaScaler` takes the same calls
 * and hands over its picture from `finish`, which comes after the last row. Inputs are written
 * into a temporary folder, either built byte by byte or converted by ImageMagick's `convert`,
 * which must be on the path. Memory checks compare the process's peak before and after a decode.
 */
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/image/decode.hpp"
#include "platform/image/image.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::platform::image {
namespace {

namespace fs = std::filesystem;

// Keeps every row it is given.
struct Collect final : RgbRowSink {
    // A list rather than the last size, so a test can tell that `begin` came exactly once, or not
    // at all for a refused picture.
    std::vector<PictureSize> begun;
    std::vector<std::uint8_t> rgb;
    std::size_t rows = 0;
    void begin(PictureSize size) override { begun.push_back(size); }
    void row(std::span<const std::uint8_t> bytes) override {
        // Copies the bytes, so the rows can be compared once decoding is over.
        rgb.insert(rgb.end(), bytes.begin(), bytes.end());
        ++rows;
    }
};

// The process's peak resident memory in KiB.
std::uint64_t peak_kib() {
    std::ifstream status("/proc/self/status");
    // The line reads like "VmHWM:   5124 kB": parsing starts at the first digit and `stoull` stops
    // at the space before the unit. The mark only rises during a run, so a later reading minus an
    // earlier one does not wrap below zero.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(line.find_first_of("0123456789")));
    // Without the file or the line both readings are 0, and so is their difference.
    return 0;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// decoder or `convert` opens it. Opening also truncates, so a shorter text leaves nothing of a
// longer one behind.
void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Four blocks of colour on a 40 x 30 picture, half transparent on the right: few colours (so GIF keeps
// them exactly) and alpha that must be dropped, not blended.
std::vector<std::uint8_t> rgba_blocks() {
    std::vector<std::uint8_t> rgba(std::size_t{40} * 30 * 4);
    for (std::size_t y = 0; y < 30; ++y) {
        for (std::size_t x = 0; x < 40; ++x) {
            // Row-major, four bytes a pixel: x = 20, y = 1 is pixel 60 and starts at byte 240.
            std::uint8_t* p = &rgba[(y * 40 + x) * 4];
            p[0] = x < 20 ? 200 : 10;
            p[1] = y < 15 ? 100 : 250;
            p[2] = 30;
            p[3] = x < 20 ? 255 : 128;
        }
    }
    return rgba;
}

std::vector<std::uint8_t> rgb_of(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> rgb;
    // Skips each fourth byte and leaves the colours as they are; blending the alpha of 128 would
    // change the right half.
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

std::string png_chunk(std::string_view type, std::string_view data) {
    std::string out;
    // The length goes first, big-endian, and counts the data alone; the cast keeps the low byte of
    // each shift, so 13 becomes 00 00 00 0d.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(data.size() >> shift);
    // The checksum covers the type and the data but not the length, so these two are joined before
    // it is taken.
    const std::string body = std::string(type) + std::string(data);
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const unsigned char*>(body.data()), body.size()));
    out += body;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift);
    return out;
}

// A PNG signature and header of any size, then an empty data chunk: enough for the header to be read.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    std::string data;
    for (auto v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>(v >> shift);
    // The explicit count keeps the zero bytes, at which a plain C string would end.
    data += std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", data) + png_chunk("IDAT", "") +
           png_chunk("IEND", "");
}

// A PNG signature and header of any size, then nothing.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    std::string data;
    for (auto v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>(v >> shift);
    data += std::string("\x08\x02\x00\x00\x00", 5);
    std::string chunk = "IHDR" + data;
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()));
    // The signature's 8 bytes and the chunk length's 4. The length is 0x0d = 13: width 4, height 4
    // and the 5 bytes above; the type's 4 letters are not counted.
    std::string out("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
    out += chunk;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift);
    return out;
}

TEST(DecodeRgb, EveryFormatGivesTheSameRgbRows) {
    const test::TempFolder folder("vx-decode");
    const auto rgba = rgba_blocks();
    const auto png = encode_png({rgba, 40, 30});
    ASSERT_TRUE(png);
    write(folder.path() / "blocks.png", *png);
    const auto jpeg = encode_jpeg({rgba, 40, 30}, 100);
    ASSERT_TRUE(jpeg);
    write(folder.path() / "blocks.jpg", *jpeg);
    struct Variant {
        const char* file;
        const char* convert;  // ImageMagick's arguments from blocks.png, or none
        int tolerance;        // outside the 8 x 8 blocks where the colours meet, which JPEG blurs
    };
    const Variant variants[] = {
        {"blocks.png", nullptr, 0},
        {"blocks.jpg", nullptr, 8},
        {"blocks.gif", "", 0},
        {"blocks.webp", "-define webp:lossless=true", 0},
        {"palette.png", "-alpha off PNG8:", 0},
        {"deep.png", "-depth 16 PNG64:", 0},
        {"interlaced.png", "-interlace PNG", 0},
    };
    const auto expected = rgb_of(rgba);
    for (const auto& v : variants) {
        SCOPED_TRACE(v.file);
        // Null means the file was already written above; an empty string still runs `convert`,
        // which then picks the format from the file's suffix.
        if (v.convert) {
            // Arguments ending in a colon are a format prefix and must touch the file name, as in
            // "PNG8:/folder/palette.png"; the others need a space before it.
            const std::string command = "convert " + (folder.path() / "blocks.png").string() + " " + v.convert +
                                        (std::string_view(v.convert).ends_with(":") ? "" : " ") +
                                        (folder.path() / v.file).string();
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        Collect rows;
        const auto size = decode_rgb(folder.path() / v.file, rows, 1u << 28);
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(*size, (PictureSize{40, 30}));
        ASSERT_EQ(rows.begun, std::vector<PictureSize>{*size});
        EXPECT_EQ(rows.rows, 30u);
        ASSERT_EQ(rows.rgb.size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Three bytes make a pixel and 40 pixels a row: byte 2000 belongs to pixel 666, which
            // is x = 26, y = 16.
            const std::size_t x = i / 3 % 40;
            const std::size_t y = i / 3 / 40;
            // The colours change between x = 19 and 20, inside the block 16 to 23, and between y =
            // 14 and 15, inside the block 8 to 15; the rows left out run one block further, to 23.
            const bool near_edge = (x >= 16 && x < 24) || (y >= 8 && y < 24);
            // Lossless variants are compared at every byte, edges included. Keeping only the
            // largest difference gives one failure per file instead of one per byte.
            if (v.tolerance == 0 || !near_edge) worst = std::max(worst, std::abs(rows.rgb[i] - expected[i]));
        }
        EXPECT_LE(worst, v.tolerance);
    }
    // Grey pictures come back as three equal channels.
    ASSERT_EQ(std::system(("convert -size 4x2 xc:gray50 PNG8:" + (folder.path() / "grey.png").string()).c_str()), 0);
    Collect grey;
    ASSERT_TRUE(decode_rgb(folder.path() / "grey.png", grey, 1u << 28));
    // 4 x 2 pixels of 3 bytes are 24. They are compared with the first byte, not a fixed grey,
    // since the exact level is up to `convert`.
    EXPECT_EQ(grey.rgb, std::vector<std::uint8_t>(24, grey.rgb.at(0)));
}

TEST(DecodeRgb, FailuresAndLimits) {
    const test::TempFolder folder("vx-decode");
    const auto png = encode_png({rgba_blocks(), 40, 30});
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;  // empty: decodes
    };
    const Case cases[] = {
        {"empty", "", "the file is empty"},
        {"text", "hello, world\n", "not a PNG, JPEG, WebP or GIF picture"},
        {"truncated png", png->substr(0, png->size() / 2), "Read Error"},
        {"header only", png_header(40, 30), "Read Error"},
        // Refused from the header, before any pixel memory: 10^10 pixels.
        {"huge", png_claiming(100000, 100000), "a picture of 100000 x 100000 pixels is too large"},
        // Within the limit, the size check passes and the missing data fails.
        {"tall but within the limit", png_claiming(3840, 32767), "Not enough image data"},
        {"gif without picture", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), "the GIF holds no picture"},
        {"bad webp", std::string("RIFF\x10\x00\x00\x00WEBPVP8 nothing", 23), "not a valid WebP picture"},
        {"bad jpeg", std::string("\xff\xd8\xff\xe0\x00\x02", 6), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name has no suffix, so the format can only be told from the content.
        write(folder.path() / "p", c.bytes);
        Collect rows;
        // Read after the input is built and written, so the difference covers the decoding alone.
        const auto peak_before = peak_kib();
        // 2^28 is about 268 million: 3840 x 32767 is about 126 million and passes the size check,
        // 100000 x 100000 does not.
        const auto size = decode_rgb(folder.path() / "p", rows, std::uint64_t{1} << 28);
        EXPECT_LT(peak_kib() - peak_before, 64u * 1024) << "a refused picture took memory";
        ASSERT_FALSE(size);
        // With an empty `error` only the failure itself is checked, not its text, as for the bad
        // JPEG.
        if (!c.error.empty()) {
            EXPECT_EQ(size.error(), c.error);
        }
        // The size check has to come before `begin`, or a sink would allocate for the claimed
        // size. The other cases may fail after `begin`.
        if (std::string_view(c.name) == "huge") {
            EXPECT_TRUE(rows.begun.empty());
        }
    }
    Collect rows;
    const auto missing = decode_rgb(folder.path() / "missing", rows, 1u << 28);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(AreaScaler, SpansShrinkByCoverageAndGrowBilinearly) {
    struct Case {
        std::uint32_t source, target;
        std::vector<AreaScaler::Span> spans;
    };
    // From 3 to 2, a target pixel covers 1.5 source pixels: the first takes all of pixel 0 (1 /
    // 1.5 = 2/3) and half of pixel 1 (0.5 / 1.5 = 1/3). From 2 to 4, target 1 has its centre at
    // 1.5 x 2/4 - 0.5 = 0.25, so it takes 0.75 of pixel 0 and 0.25 of pixel 1; the outer targets
    // fall beyond the last centres and take one pixel whole.
    const Case cases[] = {
        {4, 2, {{0, 1, 0.5f, 0.5f, 0.5f}, {2, 3, 0.5f, 0.5f, 0.5f}}},
        {3, 2, {{0, 1, 2.0f / 3, 2.0f / 3, 1.0f / 3}, {1, 2, 1.0f / 3, 2.0f / 3, 2.0f / 3}}},
        {6, 2, {{0, 2, 1.0f / 3, 1.0f / 3, 1.0f / 3}, {3, 5, 1.0f / 3, 1.0f / 3, 1.0f / 3}}},
        {2, 4, {{0, 1, 1, 0, 0}, {0, 1, 0.75f, 0, 0.25f}, {0, 1, 0.25f, 0, 0.75f}, {1, 1, 1, 0, 0}}},
        {3, 3, {{0, 0, 1, 0, 0}, {1, 1, 1, 0, 0}, {2, 2, 1, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.target));
        const auto spans = AreaScaler::spans(c.source, c.target);
        ASSERT_EQ(spans.size(), c.spans.size());
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].first, c.spans[i].first) << i;
            EXPECT_EQ(spans[i].last, c.spans[i].last) << i;
            float total = 0;
            // `last` is inclusive.
            for (std::uint32_t s = spans[i].first; s <= spans[i].last; ++s) {
                EXPECT_NEAR(spans[i].weight_of(s), c.spans[i].weight_of(s), 1e-6) << i << " source " << s;
                total += spans[i].weight_of(s);
            }
            // Weights that did not add up to 1 would brighten or darken the picture.
            EXPECT_NEAR(total, 1.0f, 1e-6);
        }
    }
}

TEST(AreaScaler, MeansOfBlocksAndFlatPicturesStayFlat) {
    // 4 x 2 to 2 x 1: each target pixel is the mean of a 2 x 2 block.
    AreaScaler half(2, 1);
    half.begin({4, 2});
    const std::vector<std::uint8_t> top{0, 0, 0, 100, 100, 100, 10, 20, 30, 10, 20, 30};
    // The odd values test the rounding: (0 + 100 + 50 + 51) / 4 = 50.25 gives 50, and (30 + 30 +
    // 30 + 31) / 4 = 30.25 gives 30.
    const std::vector<std::uint8_t> bottom{50, 50, 50, 51, 51, 51, 10, 20, 30, 10, 20, 31};
    half.row(top);
    half.row(bottom);
    EXPECT_EQ(half.finish(), (std::vector<std::uint8_t>{50, 50, 50, 10, 20, 30}));

    // Against the 64 x 48 target these grow both ways, shrink across but grow down, spread a
    // single pixel, and shrink both ways. The result must be exactly 77, so rounding errors in the
    // sums may not show.
    for (const auto& [w, h] : {std::pair{7u, 3u}, {3000u, 5u}, {1u, 1u}, {2048u, 1500u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        AreaScaler scaler(64, 48);
        scaler.begin({w, h});
        const std::vector<std::uint8_t> row(std::size_t{w} * 3, 77);
        for (std::uint32_t y = 0; y < h; ++y) scaler.row(row);
        EXPECT_EQ(scaler.finish(), std::vector<std::uint8_t>(std::size_t{64} * 48 * 3, 77));
    }
}

// An interlaced PNG goes through the scaler pass by pass: the same picture as its plain form (a sum
// added in another order may move a byte by one), without the whole picture in memory.
TEST(AreaScaler, InterlacedPngsGoPassByPass) {
    const test::TempFolder folder("vx-decode-interlaced");
    const auto run = [](const std::string& command) { return std::system(command.c_str()); };
    const auto plain = folder.path() / "plain.png";
    const auto interlaced = folder.path() / "interlaced.png";
    ASSERT_EQ(run("convert -size 301x157 plasma:fractal -seed 5 -interlace none " + plain.string()), 0);
    // Made from the plain file, not generated anew, so both hold the same pixels whatever the
    // noise came out as.
    ASSERT_EQ(run("convert " + plain.string() + " -interlace PNG " + interlaced.string()), 0);
    // Shrinking, growing, the unchanged size, and everything summed into one pixel.
    for (const auto& [w, h] : {std::pair{64u, 40u}, {500u, 300u}, {301u, 157u}, {1u, 1u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        AreaScaler by_row(w, h);
        AreaScaler by_pass(w, h);
        ASSERT_TRUE(decode_rgb(plain, by_row, 1u << 28));
        ASSERT_TRUE(decode_rgb(interlaced, by_pass, 1u << 28));
        const auto expected = by_row.finish();
        const auto got = by_pass.finish();
        ASSERT_EQ(got.size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
        EXPECT_LE(worst, 1);
    }
    // 6000 x 6000 pixels are 108 MB of rows; the scaler's own picture is 12 MB of sums.
    const auto big = folder.path() / "big.png";
    ASSERT_EQ(run("convert -size 6000x6000 xc:'#336699' -interlace PNG " + big.string()), 0);
    // `convert` runs as a process of its own, so its memory does not count here. The mark is read
    // before the scaler exists, so its sums do count; the 48 MiB bound leaves room for them but
    // not for the 108 MB of rows.
    const auto peak_before = peak_kib();
    AreaScaler scaler(1024, 1024);
    ASSERT_TRUE(decode_rgb(big, scaler, 1u << 28));
    EXPECT_LT(peak_kib() - peak_before, 48u * 1024) << "the interlaced picture was held whole";
}

}  // namespace
}  // namespace vx::platform::image
