#pragma once
// Encoders for RGBA pictures: PNG through zlib, band by band on every core, and JPEG through
// libjpeg-turbo. They know nothing of where a picture came from or where its bytes go.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace vx::image {

// Rows top to bottom, packed, four bytes a pixel: red, green, blue, alpha.
struct RgbaView {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A PNG of one RGBA 8-bit image, not interlaced, without ancillary chunks. The rows are split into
// one band per thread; each band is filtered and deflated on its own (level 1, ended by a full flush
// so the next band can follow at a byte boundary) and the bands are joined into one zlib stream whose
// checksum comes from `adler32_combine`. `threads` 0 means one per hardware thread.
// Fails on an empty picture, too few pixels, or a zlib failure.
std::expected<std::string, std::string> encode_png(RgbaView picture, unsigned threads = 0);

// A baseline JPEG, alpha dropped; 4:2:0 chroma.
inline constexpr int kJpegQuality = 90;
std::expected<std::string, std::string> encode_jpeg(RgbaView picture, int quality = kJpegQuality);

}  // namespace vx::image
