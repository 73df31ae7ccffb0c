#include <algorithm>
#include <cmath>

#include "platform/image/decode.hpp"

namespace vx::platform::image {

std::vector<AreaScaler::Span> AreaScaler::spans(std::uint32_t source, std::uint32_t target) {
    std::vector<Span> out(target);
    if (source == 0 || target == 0) return out;
    const double scale = static_cast<double>(source) / target;
    for (std::uint32_t i = 0; i < target; ++i) {
        Span& span = out[i];
        if (source == target) {
            span.first = span.last = i;
            continue;
        }
        if (source > target) {
            // The target pixel covers [a, b) of the source; the end pixels count by how much of them.
            const double a = i * scale;
            const double b = (i + 1) * scale;
            span.first = static_cast<std::uint32_t>(std::floor(a));
            span.last = std::min(static_cast<std::uint32_t>(std::ceil(b)) - 1, source - 1);
            if (span.first == span.last) continue;
            span.first_weight = static_cast<float>((span.first + 1 - a) / scale);
            span.inner_weight = static_cast<float>(1.0 / scale);
            span.last_weight = static_cast<float>((b - span.last) / scale);
            continue;
        }
        const double s = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(source - 1));
        span.first = static_cast<std::uint32_t>(std::floor(s));
        span.last = std::min(span.first + 1, source - 1);
        if (span.first == span.last) continue;
        span.last_weight = static_cast<float>(s - span.first);
        span.first_weight = 1.0f - span.last_weight;
    }
    return out;
}

AreaScaler::AreaScaler(std::uint32_t target_width, std::uint32_t target_height)
    : width_(target_width), height_(target_height) {}

void AreaScaler::begin(PictureSize size) {
    columns_ = spans(size.width, width_);
    rows_ = spans(size.height, height_);
    line_.assign(std::size_t{width_} * 3, 0.0f);
    sums_.assign(std::size_t{width_} * height_ * 3, 0.0f);
    next_source_row_ = 0;
    first_open_row_ = 0;
}

void AreaScaler::row(std::span<const std::uint8_t> rgb) {
    const std::uint32_t y = next_source_row_++;
    for (std::uint32_t x = 0; x < width_; ++x) {
        const Span& span = columns_[x];
        float r = 0;
        float g = 0;
        float b = 0;
        for (std::uint32_t i = span.first; i <= span.last; ++i) {
            const float w = span.weight_of(i);
            const std::uint8_t* p = rgb.data() + std::size_t{i} * 3;
            r += w * static_cast<float>(p[0]);
            g += w * static_cast<float>(p[1]);
            b += w * static_cast<float>(p[2]);
        }
        line_[std::size_t{x} * 3] = r;
        line_[std::size_t{x} * 3 + 1] = g;
        line_[std::size_t{x} * 3 + 2] = b;
    }
    // Target rows read source rows in order, so those done with this row never need it again.
    while (first_open_row_ < height_ && rows_[first_open_row_].last < y) ++first_open_row_;
    for (std::uint32_t t = first_open_row_; t < height_ && rows_[t].first <= y; ++t) {
        const float w = rows_[t].weight_of(y);
        float* sum = sums_.data() + std::size_t{t} * width_ * 3;
        for (std::size_t i = 0; i < line_.size(); ++i) sum[i] += w * line_[i];
    }
}

std::vector<std::uint8_t> AreaScaler::finish() {
    std::vector<std::uint8_t> out(sums_.size());
    for (std::size_t i = 0; i < sums_.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sums_[i]), 0L, 255L));
    return out;
}

}  // namespace vx::platform::image
