#include "platform/encode/i420.hpp"

#include <array>

#include "platform/encode/ffmpeg_owned.hpp"

namespace vx::platform::encode {

struct I420Converter::State {
    int width = 0, height = 0;
    SwsPtr convert;
};

I420Converter::I420Converter(std::unique_ptr<State> state) : state_(std::move(state)) {}
I420Converter::~I420Converter() = default;

Result<std::unique_ptr<I420Converter>> I420Converter::open(int width, int height) {
    auto state = std::make_unique<State>();
    state->width = width;
    state->height = height;
    state->convert.reset(sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr));
    if (!state->convert) return std::unexpected(failure(FailureKind::capture, "the colour conversion could not start"));
    // libswscale converts with BT.601 unless told otherwise; the stream says BT.709, limited range.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(state->convert.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return std::unique_ptr<I420Converter>(new I420Converter(std::move(state)));
}

void I420Converter::convert(const std::uint8_t* rgba, std::uint8_t* planes) const {
    const int w = state_->width, h = state_->height;
    const std::array<const std::uint8_t*, 4> source{rgba, nullptr, nullptr, nullptr};
    const std::array<int, 4> source_stride{w * 4, 0, 0, 0};
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    const std::size_t chroma = static_cast<std::size_t>(w / 2) * (h / 2);
    const std::array<std::uint8_t*, 4> out{planes, planes + luma, planes + luma + chroma, nullptr};
    const std::array<int, 4> out_stride{w, w / 2, w / 2, 0};
    sws_scale(state_->convert.get(), source.data(), source_stride.data(), 0, h, out.data(), out_stride.data());
}

}  // namespace vx::platform::encode
