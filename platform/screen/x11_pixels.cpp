// Pixel conversions of the X11 screen layer, in a file of their own so that they alone are built with
// the vectoriser, which -O2 of this compiler leaves off: plain loops, run sixteen bytes at a time.
#include <bit>
#include <cstddef>

#include "platform/screen/x11_compose.hpp"

namespace vx::platform::screen {

Picture x11::to_rgba(const XImage* image, const Visual* visual, std::uint32_t width, std::uint32_t height) {
    Picture picture{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
    if (std::endian::native == std::endian::little && image->byte_order == LSBFirst && visual->red_mask == 0xff0000 &&
        visual->green_mask == 0xff00 && visual->blue_mask == 0xff) {
        // The usual layout, with fixed shifts the compiler turns into whole-register shuffles.
        for (std::uint32_t y = 0; y < height; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(image->data + std::size_t{y} * image->bytes_per_line);
            auto* out = reinterpret_cast<std::uint32_t*>(picture.pixels.data() + std::size_t{y} * width * 4);
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t p = row[x];
                out[x] = ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16) | 0xff000000u;
            }
        }
        return picture;
    }
    const auto shift = [](unsigned long mask) { return mask ? __builtin_ctzl(mask) : 0; };
    const int rs = shift(visual->red_mask), gs = shift(visual->green_mask), bs = shift(visual->blue_mask);
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + std::size_t{y} * image->bytes_per_line);
        std::uint8_t* out = picture.pixels.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            out[x * 4 + 0] = static_cast<std::uint8_t>(p >> rs);
            out[x * 4 + 1] = static_cast<std::uint8_t>(p >> gs);
            out[x * 4 + 2] = static_cast<std::uint8_t>(p >> bs);
            out[x * 4 + 3] = 255;
        }
    }
    return picture;
}

}  // namespace vx::platform::screen
