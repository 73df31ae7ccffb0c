#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "platform/image/image.hpp"

namespace vx::image {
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

TEST(Png, DecodesToTheSamePixelsForEverySizeAndBandCount) {
    struct Case {
        std::uint32_t width, height;
        unsigned threads;
    };
    const Case cases[] = {
        {1, 1, 8}, {3, 17, 2}, {100, 15, 8}, {64, 64, 1}, {64, 64, 3}, {1920, 37, 8}, {33, 200, 7}, {257, 129, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " threads " << c.threads);
        const auto picture = make_picture(c.width, c.height);
        const auto png = encode_png(picture.view(), c.threads);
        ASSERT_TRUE(png) << png.error();
        EXPECT_EQ(decode_with_libpng(*png), picture.pixels);

        // One zlib stream across the bands: inflating the joined IDAT data checks the header, the
        // blocks at the joins and the combined checksum.
        const auto chunks = chunks_of(*png);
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
        EXPECT_EQ(read_u32(header, 0), c.width);
        EXPECT_EQ(read_u32(header, 4), c.height);
        EXPECT_EQ(header.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
        std::vector<Bytef> raw(std::size_t{c.width * 4 + 1} * c.height);
        uLongf raw_length = raw.size();
        EXPECT_EQ(uncompress(raw.data(), &raw_length, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
        EXPECT_EQ(raw_length, raw.size());
    }
}

TEST(Png, RefusesPicturesItCannotHold) {
    const std::vector<std::uint8_t> four(16);
    EXPECT_FALSE(encode_png({four, 0, 4}));
    EXPECT_FALSE(encode_png({four, 4, 0}));
    EXPECT_FALSE(encode_png({four, 3, 2}));  // 24 bytes wanted, 16 given
    EXPECT_TRUE(encode_png({four, 2, 2}));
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
}  // namespace vx::image
