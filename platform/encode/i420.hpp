#pragma once
// Opaque RGBA pictures into the encoder's 4:2:0 planes (BT.709, limited range), on the caller's thread:
// each luma sample the pixel's own, each chroma sample the average of the 2 × 2 pixels it stands for.
//
// Threads: one converter is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/result/result.hpp"

namespace vx::platform::encode {

struct PixelRows;

// Bytes of packed Y, U and V planes of an even-sided picture.
inline std::size_t i420_bytes(int width, int height) {
    return static_cast<std::size_t>(width) * height + 2 * (static_cast<std::size_t>(width / 2) * (height / 2));
}

class I420Converter {
public:
    // Failures are kind `capture`: "the colour conversion could not start".
    static Result<std::unique_ptr<I420Converter>> open(int width, int height);
    // With a given set of row kernels (the plain ones, to check the fast ones against).
    static Result<std::unique_ptr<I420Converter>> open(int width, int height, const PixelRows& rows);
    ~I420Converter();
    I420Converter(const I420Converter&) = delete;
    I420Converter& operator=(const I420Converter&) = delete;

    // `rgba` is `width` × `height` × 4 bytes without row padding; `planes` holds `i420_bytes`.
    void convert(const std::uint8_t* rgba, std::uint8_t* planes) const;

    struct State;

private:
    explicit I420Converter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vx::platform::encode
