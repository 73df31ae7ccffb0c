#include "platform/encode/i420.hpp"

#include "platform/encode/pixel_rows.hpp"

namespace vx::platform::encode {

// Converted row by row with the SIMD kernels: at 1080p this is a millisecond or two a frame, where a
// general-purpose scaler set to the same size costs several.
struct I420Converter::State {
    int width = 0, height = 0;
    const PixelRows* rows = nullptr;
};

I420Converter::I420Converter(std::unique_ptr<State> state) : state_(std::move(state)) {}
I420Converter::~I420Converter() = default;

Result<std::unique_ptr<I420Converter>> I420Converter::open(int width, int height) {
    return open(width, height, fast_pixel_rows());
}

Result<std::unique_ptr<I420Converter>> I420Converter::open(int width, int height, const PixelRows& rows) {
    if (width <= 0 || height <= 0)
        return std::unexpected(failure(FailureKind::capture, "the colour conversion could not start"));
    auto state = std::make_unique<State>();
    state->width = width;
    state->height = height;
    state->rows = &rows;
    return std::unique_ptr<I420Converter>(new I420Converter(std::move(state)));
}

void I420Converter::convert(const std::uint8_t* rgba, std::uint8_t* planes) const {
    const int w = state_->width, h = state_->height;
    const auto& rows = *state_->rows;
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    const int chroma_w = w / 2;
    std::uint8_t* y = planes;
    std::uint8_t* u = planes + static_cast<std::size_t>(w) * h;
    std::uint8_t* v = u + static_cast<std::size_t>(chroma_w) * (h / 2);
    // Both rows of a block pass before its chroma is taken, while they are still in the cache.
    auto luma_row = [&](int row) { rows.luma(rgba + row * stride, y + static_cast<std::size_t>(row) * w, w); };
    for (int pair = 0; pair < h / 2; ++pair) {
        luma_row(2 * pair);
        luma_row(2 * pair + 1);
        const std::uint8_t* upper = rgba + static_cast<std::size_t>(2 * pair) * stride;
        const std::size_t at = static_cast<std::size_t>(pair) * chroma_w;
        rows.chroma(upper, upper + stride, u + at, v + at, chroma_w);
    }
    if (h % 2 == 1) luma_row(h - 1);
}

}  // namespace vx::platform::encode
