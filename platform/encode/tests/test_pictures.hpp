#pragma once
// The pictures the canvas tests draw from.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/encode/compose.hpp"

namespace vx::platform::encode::test_pictures {

// Premultiplied RGBA pixels with their size.
struct Picture {
    int width, height;
    std::vector<std::uint8_t> pixels;
    PictureView view(bool opaque = false) const {
        return {pixels.data(), width, height, static_cast<std::size_t>(width) * 4, opaque};
    }
    const std::uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

// An opaque picture whose every pixel differs from its neighbours, so a wrong tap or weight shows.
inline Picture gradient(int width, int height) {
    Picture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* px = p.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            px[0] = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
            px[1] = static_cast<std::uint8_t>((x * 5 + y * 29) % 256);
            px[2] = static_cast<std::uint8_t>((x * x + y) % 256);
            px[3] = 255;
        }
    }
    return p;
}

}  // namespace vx::platform::encode::test_pictures
