#include <algorithm>

#include "platform/screen/screen.hpp"

namespace vx::platform::screen {

void draw_cursor(Picture& picture, std::int32_t origin_x, std::int32_t origin_y, const CursorImage& cursor) {
    const std::int64_t left = std::int64_t{cursor.x} - cursor.hot_x - origin_x;
    const std::int64_t top = std::int64_t{cursor.y} - cursor.hot_y - origin_y;
    if (cursor.argb.size() < std::size_t{cursor.width} * cursor.height) return;
    for (std::uint32_t row = 0; row < cursor.height; ++row) {
        const std::int64_t y = top + row;
        if (y < 0 || y >= picture.height) continue;
        for (std::uint32_t column = 0; column < cursor.width; ++column) {
            const std::int64_t x = left + column;
            if (x < 0 || x >= picture.width) continue;
            const std::uint32_t p = cursor.argb[std::size_t{row} * cursor.width + column];
            const std::uint32_t alpha = p >> 24;
            if (alpha == 0) continue;
            std::uint8_t* out = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
            // Premultiplied source over the picture: out = src + out × (1 − alpha).
            const std::uint32_t source[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t blended = source[c] + (out[c] * (255 - alpha) + 127) / 255;
                out[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(blended, 255));
            }
            out[3] = static_cast<std::uint8_t>(alpha + (out[3] * (255 - alpha) + 127) / 255);
        }
    }
}

}  // namespace vx::platform::screen
