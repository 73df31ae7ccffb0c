#pragma once
// A tall generated page whose every row differs and whose cells are never flat, cut into the frames a
// window would show while it scrolls; optionally with bars that stay put.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx::scroll::testing {

struct Page {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + std::size_t{y} * width * 4; }
};

inline std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Blocks of 6 pixels a side by one row, each a colour from a hash of (block, row), with a small
// per-pixel ripple so even a narrow cell is never one colour.
inline Page make_page(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    Page page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t h = mix(seed * 0x9e3779b9U ^ mix(x / 6 + 7919U * y));
            std::uint8_t* p = page.pixels.data() + (std::size_t{y} * width + x) * 4;
            const auto ripple = static_cast<std::uint8_t>((x & 1U) * 9);
            p[0] = static_cast<std::uint8_t>(std::min(255U, (h & 0xE0U) + ripple));
            p[1] = static_cast<std::uint8_t>(std::min(255U, ((h >> 8) & 0xE0U) + ripple));
            p[2] = static_cast<std::uint8_t>(std::min(255U, ((h >> 16) & 0xE0U) + ripple));
            p[3] = 0xFF;
        }
    return page;
}

// A photograph: slow gradients of light and colour under a fine grain, so neighbouring rows and cells
// are close in colour but no two rows are alike and hardly any cell is flat.
inline Page make_photo_page(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    Page page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t grain = mix(seed * 0x9e3779b9U ^ (x + 65537U * y));
            // Triangle waves of different periods per channel: smooth, cheap and never periodic together.
            auto wave = [](std::uint32_t v, std::uint32_t period) {
                const std::uint32_t t = v % (2 * period);
                return (t < period ? t : 2 * period - t) * 160 / period;
            };
            std::uint8_t* p = page.pixels.data() + (std::size_t{y} * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(40 + wave(x + 2 * y, 700) + (grain & 0x0FU));
            p[1] = static_cast<std::uint8_t>(30 + wave(3 * x + y + seed * 97, 1100) + ((grain >> 8) & 0x0FU));
            p[2] = static_cast<std::uint8_t>(50 + wave(x + 5 * y + seed * 31, 1900) + ((grain >> 16) & 0x0FU));
            p[3] = 0xFF;
        }
    return page;
}

// A page of text: dark strokes on white in lines of 14-row glyphs 22 rows apart, words of varying
// length, a wide left margin; most cells are flat white.
inline Page make_text_page(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1) {
    Page page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0xFF)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t line = y / 22, in_line = y % 22;
        if (in_line < 4 || in_line >= 18) continue;
        const std::uint32_t line_end = 120 + mix(seed ^ line) % std::max(1U, width * 3 / 4);
        for (std::uint32_t x = 96; x < std::min(width, line_end); ++x) {
            const std::uint32_t glyph = x / 9;
            if (mix(seed * 31 + glyph * 7 + line * 7919U) % 6 == 0) continue;  // a space between words
            const std::uint32_t h = mix(seed ^ mix(glyph * 131U + line * 977U + in_line * 13U + x % 9));
            if (h % 3 != 0) continue;
            std::uint8_t* p = page.pixels.data() + (std::size_t{y} * width + x) * 4;
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(20 + h % 40);
        }
    }
    return page;
}

// What a window of `frame_height` rows shows with its content scrolled to `scroll`: `header` rows of
// `fixed` on top, `footer` rows of `fixed` at the bottom, the page between them.
struct Fixed {
    const Page* bars = nullptr;  // header rows come from its top, footer rows from its bottom
    std::uint32_t header = 0, footer = 0;
};

inline std::vector<std::uint8_t> frame_at(const Page& page, std::uint32_t frame_height, std::uint32_t scroll,
                                          Fixed fixed = {}) {
    const std::size_t row_bytes = std::size_t{page.width} * 4;
    std::vector<std::uint8_t> frame(row_bytes * frame_height);
    for (std::uint32_t y = 0; y < frame_height; ++y) {
        const std::uint8_t* source = nullptr;
        if (y < fixed.header) {
            source = fixed.bars->row(y);
        } else if (y >= frame_height - fixed.footer) {
            source = fixed.bars->row(fixed.bars->height - (frame_height - y));
        } else {
            source = page.row(scroll + y - fixed.header);
        }
        std::memcpy(frame.data() + y * row_bytes, source, row_bytes);
    }
    return frame;
}

}  // namespace vx::scroll::testing
