#pragma once
// Encoders for RGBA pictures (and masks): PNG through zlib, band by band on every core, and JPEG through
// libjpeg-turbo. They know nothing of where a picture came from or where its bytes go.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx::platform::image {

// Rows top to bottom, packed, four bytes a pixel: red, green, blue, alpha.
struct RgbaView {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Rows top to bottom, `stride` bytes apart, four bytes a pixel in the order an X server on a
// little-endian machine keeps a 24- or 32-bit screen: blue, green, red, then a byte that is not read
// (the pixels are taken as opaque). Encoding straight from such memory spares a converted copy.
struct BgrxView {
    std::span<const std::uint8_t> pixels;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A PNG of one RGBA 8-bit image, not interlaced, without ancillary chunks. The rows are split into
// one band per thread; each band is filtered and deflated on its own (level 1, ended by a full flush
// so the next band can follow at a byte boundary) and the bands are joined into one zlib stream whose
// checksum comes from `adler32_combine`. A band is filtered and deflated a few rows at a time, so the
// filtered rows never leave the core's cache. `threads` 0 means one per hardware thread.
//
// The encoder keeps its buffers and deflate states from one picture to the next: a fresh page costs
// more to fault in than its bytes cost to compress, so repeated pictures of one size touch no new
// memory. One thread at a time.
class PngEncoder {
public:
    explicit PngEncoder(unsigned threads = 0);
    PngEncoder(PngEncoder&&) noexcept;
    PngEncoder& operator=(PngEncoder&&) noexcept;
    ~PngEncoder();

    // Fails on an empty picture, too few pixels, or a zlib failure.
    std::expected<std::string, std::string> encode(RgbaView picture);
    std::expected<std::string, std::string> encode_bgrx(BgrxView picture);

    struct Scratch;
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// One picture with an encoder of its own.
std::expected<std::string, std::string> encode_png(RgbaView picture, unsigned threads = 0);

// One byte a pixel, rows top to bottom, packed.
struct AlphaView {
    std::span<const std::uint8_t> alpha;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A PNG of grey and alpha (colour type 4), 8 bits each: every pixel grey 255 with the given alpha, so
// a viewer shows white where the alpha is full and nothing where it is 0. Fails on an empty picture,
// too few bytes, or a zlib failure.
std::expected<std::string, std::string> encode_grey_alpha_png(AlphaView picture);

// A baseline JPEG, alpha dropped; 4:2:0 chroma.
inline constexpr int kJpegQuality = 90;
std::expected<std::string, std::string> encode_jpeg(RgbaView picture, int quality = kJpegQuality);

}  // namespace vx::platform::image
