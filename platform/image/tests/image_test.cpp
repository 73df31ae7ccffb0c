#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "platform/image/image.hpp"
#include "platform/image/tests/libpng_reference.hpp"

namespace vx::platform::image {
namespace {

struct Picture {
    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;
    RgbaView view() const { return {pixels, width, height}; }
};

// Flat areas, a gradient, a stripe of noise and partly transparent pixels: the filters and the
// band joins all see something to do.
Picture make_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::mt19937 random(seed);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &picture.pixels[(std::size_t{y} * width + x) * 4];
            if (y % 7 == 3) {
                for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(random());
            } else {
                p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, width));
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = x < width / 2 ? 40 : 200;
                p[3] = x % 5 == 0 ? 128 : 255;
            }
        }
    }
    return picture;
}

struct Chunk {
    std::string type;
    std::string data;
};

std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

std::vector<Chunk> chunks_of(const std::string& png) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto length = read_u32(png, at);
        Chunk chunk{png.substr(at + 4, 4), png.substr(at + 8, length)};
        const auto crc = static_cast<std::uint32_t>(
            crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
        EXPECT_EQ(crc, read_u32(png, at + 8 + length)) << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

std::vector<std::uint8_t> decode_with_libpng(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

// The raw (filtered) rows of one zlib stream across the bands: inflating the joined IDAT data checks
// the header, the blocks at the joins and the combined checksum.
std::vector<Bytef> inflate_idat(const std::string& png, std::uint32_t width, std::uint32_t height) {
    const auto chunks = chunks_of(png);
    std::string idat;
    std::vector<std::string> types;
    for (const auto& chunk : chunks) {
        types.push_back(chunk.type);
        if (chunk.type == "IDAT") idat += chunk.data;
    }
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    for (const auto& type : types) EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type;
    const auto& header = chunks.front().data;
    EXPECT_EQ(read_u32(header, 0), width);
    EXPECT_EQ(read_u32(header, 4), height);
    EXPECT_EQ(header.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
    std::vector<Bytef> raw((std::size_t{width} * 4 + 1) * height);
    uLongf raw_length = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &raw_length, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
    EXPECT_EQ(raw_length, raw.size());
    return raw;
}

// Sizes around the joins: one pixel; odd widths; heights that split unevenly into bands and into the
// few rows deflated at a time (about 64 KiB of them: 8 rows of 1920 pixels, 4 of 4000, one of 20000);
// more threads than rows allow bands for.
struct SizeCase {
    std::uint32_t width, height;
    unsigned threads;
};
constexpr SizeCase kSizes[] = {
    {1, 1, 8},    {3, 17, 2},     {100, 15, 8},  {64, 64, 1},   {64, 64, 3},     {1920, 37, 8},
    {33, 200, 7}, {257, 129, 16}, {4000, 40, 2}, {20000, 3, 1}, {1921, 1081, 8}, {7, 1, 4},
};

TEST(Png, DecodesToTheSamePixelsForEverySizeAndBandCount) {
    for (const auto& c : kSizes) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " threads " << c.threads);
        const auto picture = make_picture(c.width, c.height);
        const auto png = encode_png(picture.view(), c.threads);
        ASSERT_TRUE(png) << png.error();
        EXPECT_EQ(decode_with_libpng(*png), picture.pixels);
        inflate_idat(*png, c.width, c.height);
    }
}

// An encoder keeps its buffers and deflate states between pictures; nothing of one picture may reach
// the next, whether it is larger or smaller.
TEST(Png, AKeptEncoderWritesWhatAFreshOneWrites) {
    std::vector<PngEncoder> encoders;
    for (unsigned threads : {1u, 3u, 8u}) encoders.emplace_back(threads);
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : kSizes) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " round " << round);
            const auto picture = make_picture(c.width, c.height, static_cast<std::uint32_t>(round + 1));
            for (std::size_t i = 0; i < encoders.size(); ++i) {
                const unsigned threads = std::array{1u, 3u, 8u}[i];
                const auto kept = encoders[i].encode(picture.view());
                const auto fresh = encode_png(picture.view(), threads);
                ASSERT_TRUE(kept && fresh);
                EXPECT_EQ(*kept, *fresh) << "threads " << threads;
            }
        }
    }
}

// The X server's layout: blue, green, red and an unused byte, rows padded past the last pixel.
TEST(Png, EncodesBgrxRowsAsTheOpaqueRgbaPicture) {
    struct Case {
        std::uint32_t width, height;
        std::size_t padding;
        unsigned threads;
    };
    const Case cases[] = {{1, 1, 0, 8}, {3, 17, 4, 2}, {1920, 37, 0, 8}, {33, 200, 12, 7}, {4000, 40, 64, 2}};
    PngEncoder kept(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " padding " << c.padding);
        const auto rgba = make_picture(c.width, c.height);
        const std::size_t stride = std::size_t{c.width} * 4 + c.padding;
        std::vector<std::uint8_t> bgrx(stride * c.height);
        std::mt19937 random(9);
        for (auto& byte : bgrx) byte = static_cast<std::uint8_t>(random());  // the unused bytes and the padding
        Picture opaque = rgba;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const auto* from = &rgba.pixels[(std::size_t{y} * c.width + x) * 4];
                auto* to = &bgrx[y * stride + std::size_t{x} * 4];
                to[0] = from[2], to[1] = from[1], to[2] = from[0];
                opaque.pixels[(std::size_t{y} * c.width + x) * 4 + 3] = 255;
            }
        }
        // The last row needs no padding after it.
        const std::span<const std::uint8_t> view{bgrx.data(), bgrx.size() - c.padding};
        const auto png = PngEncoder(c.threads).encode_bgrx({view, stride, c.width, c.height});
        ASSERT_TRUE(png) << png.error();
        EXPECT_EQ(decode_with_libpng(*png), opaque.pixels);
        EXPECT_EQ(*png, *encode_png(opaque.view(), c.threads));
        inflate_idat(*png, c.width, c.height);
        const auto again = kept.encode_bgrx({view, stride, c.width, c.height});
        ASSERT_TRUE(again);
        EXPECT_EQ(decode_with_libpng(*again), opaque.pixels);
    }
}

// Each row is filtered with Sub or Up, whichever leaves less to deflate; the first row has no row
// above and takes Sub.
TEST(Png, FiltersEachRowWithSubOrUp) {
    constexpr std::uint32_t kWidth = 40, kHeight = 6;
    // Rows: a flat colour, the same again (Up leaves zeros), a new flat colour (Sub leaves zeros), a
    // gradient along the row (Sub leaves a small step), the same gradient (Up), a steeper one (Sub).
    Picture picture{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            auto* p = &picture.pixels[(std::size_t{y} * kWidth + x) * 4];
            for (std::uint32_t c = 0; c < 4; ++c) {
                const auto gradient = static_cast<std::uint8_t>(x * 5 + c * 50);
                const std::uint8_t values[] = {10, 10, 200, gradient, gradient, static_cast<std::uint8_t>(x * 9)};
                p[c] = values[y];
            }
        }
    }
    const auto png = encode_png(picture.view(), 1);
    ASSERT_TRUE(png);
    EXPECT_EQ(decode_with_libpng(*png), picture.pixels);
    const auto raw = inflate_idat(*png, kWidth, kHeight);
    std::vector<int> filters;
    filters.reserve(kHeight);
    for (std::size_t y = 0; y < kHeight; ++y) filters.push_back(raw[y * (kWidth * 4 + 1)]);
    EXPECT_EQ(filters, (std::vector<int>{1, 2, 1, 1, 2, 1}));
}

std::string libpng_level6(const Picture& picture) {
    return reference::libpng_level6(picture.pixels, picture.width, picture.height);
}

// A camera's picture: smooth shading under sensor noise of a level or two on every channel. Such
// noise rarely repeats, so looking for repeats only costs time and bytes; the file stays close to
// libpng's default (level 6, every filter tried), and a screen beside it keeps its small size.
TEST(Png, APhotographsNoiseStaysCloseToLibpngsSize) {
    constexpr std::uint32_t kWidth = 256, kHeight = 192;
    Picture photo{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 1.5);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            auto* p = &photo.pixels[(std::size_t{y} * kWidth + x) * 4];
            const double shade[3] = {128 + 60 * std::sin(x / 37.0) * std::cos(y / 53.0),
                                     110 + 50 * std::sin((x + y) / 71.0), 90 + 40 * std::cos(x / 29.0 - y / 41.0)};
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::clamp(shade[c] + noise(random), 0.0, 255.0));
            p[3] = 255;
        }
    }
    const auto reference = libpng_level6(photo);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        const auto png = encode_png(photo.view(), threads);
        ASSERT_TRUE(png);
        EXPECT_EQ(decode_with_libpng(*png), photo.pixels);
        EXPECT_LE(static_cast<double>(png->size()), 1.1 * static_cast<double>(reference.size()));
    }
    // The screen-like picture of the other tests, with a noisy row in every seven.
    const auto screen = make_picture(kWidth, kHeight);
    const auto png = encode_png(screen.view(), 4);
    ASSERT_TRUE(png);
    EXPECT_LE(static_cast<double>(png->size()), 1.1 * static_cast<double>(libpng_level6(screen).size()));
}

// Every chunk of a grey-and-alpha picture carries its checksum, the empty IEND's included: readers
// that check it refuse the whole file otherwise.
TEST(Png, GreyAlphaChunksCarryTheirChecksums) {
    const std::vector<std::uint8_t> alpha = {0, 128, 255, 7, 9, 200};
    const auto png = encode_grey_alpha_png({.alpha = alpha, .width = 3, .height = 2});
    ASSERT_TRUE(png);
    std::vector<std::string> types;
    for (const auto& chunk : chunks_of(*png)) types.push_back(chunk.type);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_EQ(static_cast<unsigned char>((*png)[8 + 8 + 9]), 4u);  // colour type: grey and alpha
}

TEST(Png, RefusesPicturesItCannotHold) {
    const std::vector<std::uint8_t> four(16);
    EXPECT_FALSE(encode_png({four, 0, 4}));
    EXPECT_FALSE(encode_png({four, 4, 0}));
    EXPECT_FALSE(encode_png({four, 3, 2}));  // 24 bytes wanted, 16 given
    EXPECT_TRUE(encode_png({four, 2, 2}));
    PngEncoder encoder(2);
    EXPECT_FALSE(encoder.encode_bgrx({four, 4, 2, 2}));   // rows overlap
    EXPECT_FALSE(encoder.encode_bgrx({four, 12, 2, 2}));  // 20 bytes wanted, 16 given
    EXPECT_TRUE(encoder.encode_bgrx({four, 12, 1, 2}));   // the last row's padding may be missing
    EXPECT_TRUE(encoder.encode({four, 2, 2}));
}

TEST(Jpeg, EncodesAQuality90FourTwoZeroPicture) {
    const auto picture = make_picture(800, 450);
    const auto jpeg = encode_jpeg(picture.view());
    ASSERT_TRUE(jpeg) << jpeg.error();
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg->data()), jpeg->size());
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.image_width, 800u);
    EXPECT_EQ(info.image_height, 450u);
    EXPECT_EQ(info.num_components, 3);
    EXPECT_EQ(info.comp_info[0].h_samp_factor, 2);
    EXPECT_EQ(info.comp_info[0].v_samp_factor, 2);
    EXPECT_EQ(info.comp_info[1].h_samp_factor, 1);
    jpeg_destroy_decompress(&info);
}

TEST(Jpeg, RefusesAnEmptyOrShortPicture) {
    const std::vector<std::uint8_t> few(8);
    EXPECT_FALSE(encode_jpeg({few, 0, 1}));
    EXPECT_FALSE(encode_jpeg({few, 2, 2}));
}

}  // namespace
}  // namespace vx::platform::image
