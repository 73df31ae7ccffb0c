/*
 * Blends a pointer image into four-byte pixels held in memory, without calling the X server. Both
 * public overloads check their own buffer, then hand the shared template a way to find a row and
 * the byte position of each channel, so one loop serves RGBA pictures and BGRX grabs. The template
 * places the image relative to the picture's corner, clips it to the picture and changes pixels in
 * place. The row range it returns suits `AreaGrabber::touched`; the picture overload drops it.
 */
#include <algorithm>

#include "platform/screen/screen.hpp"

namespace vx::platform::screen {
namespace {

// Premultiplied cursor pixels over a picture's rows: out = src + out × (1 − alpha). `red`, `green` and
// `blue` are the byte offsets of those channels in a picture's pixel; `alpha`, when the picture keeps
// one, is blended the same way. Answers the rows drawn over.
template <class RowAt>
std::pair<std::uint32_t, std::uint32_t> blend_cursor(RowAt row_at, std::uint32_t width, std::uint32_t height,
                                                     std::int32_t origin_x, std::int32_t origin_y,
                                                     const CursorImage& cursor, const int (&channel)[3],
                                                     int alpha_channel) {
    // 64-bit arithmetic keeps the unsigned hot spot from wrapping the result: a pointer at 0 with
    // hot spot 5 gives -5, not a huge number.
    const std::int64_t left = std::int64_t{cursor.x} - cursor.hot_x - origin_x;
    const std::int64_t top = std::int64_t{cursor.y} - cursor.hot_y - origin_y;
    if (cursor.argb.size() < std::size_t{cursor.width} * cursor.height) return {0, 0};
    // An image wholly above or below collapses to `first == end`, which the next test turns away.
    const std::int64_t first = std::clamp<std::int64_t>(top, 0, height);
    const std::int64_t end = std::clamp<std::int64_t>(top + cursor.height, 0, height);
    if (end <= first || left + cursor.width <= 0 || left >= width) return {0, 0};
    for (std::int64_t y = first; y < end; ++y) {
        std::uint8_t* line = row_at(static_cast<std::uint32_t>(y));
        const auto row = static_cast<std::size_t>(y - top);
        for (std::uint32_t column = 0; column < cursor.width; ++column) {
            const std::int64_t x = left + column;
            if (x < 0 || x >= width) continue;
            const std::uint32_t p = cursor.argb[row * cursor.width + column];
            const std::uint32_t alpha = p >> 24;
            if (alpha == 0) continue;
            std::uint8_t* out = line + static_cast<std::size_t>(x) * 4;
            const std::uint32_t source[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
            for (int c = 0; c < 3; ++c) {
                // Adding 127 rounds the division to nearest: alpha 128 over 255 keeps (255 × 127 +
                // 127) / 255 = 127.
                const std::uint32_t blended = source[c] + (out[channel[c]] * (255 - alpha) + 127) / 255;
                // A colour larger than its alpha can pass 255; the cap stops it wrapping to a dark
                // value.
                out[channel[c]] = static_cast<std::uint8_t>(std::min<std::uint32_t>(blended, 255));
            }
            if (alpha_channel >= 0)
                out[alpha_channel] =
                    static_cast<std::uint8_t>(alpha + (out[alpha_channel] * (255 - alpha) + 127) / 255);
        }
    }
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first)};
}

}  // namespace

void draw_cursor(Picture& picture, std::int32_t origin_x, std::int32_t origin_y, const CursorImage& cursor) {
    const std::size_t stride = std::size_t{picture.width} * 4;
    if (picture.pixels.size() < stride * picture.height) return;
    blend_cursor([&](std::uint32_t y) { return picture.pixels.data() + y * stride; }, picture.width, picture.height,
                 origin_x, origin_y, cursor, {0, 1, 2}, 3);
}

std::pair<std::uint32_t, std::uint32_t> draw_cursor(BgraPixels pixels, std::int32_t origin_x, std::int32_t origin_y,
                                                    const CursorImage& cursor) {
    if (!pixels.data) return {0, 0};
    // Red goes to byte 2 and blue to byte 0; -1 leaves the fourth byte unwritten.
    return blend_cursor([&](std::uint32_t y) { return pixels.data + y * pixels.stride; }, pixels.width, pixels.height,
                        origin_x, origin_y, cursor, {2, 1, 0}, -1);
}

}  // namespace vx::platform::screen
