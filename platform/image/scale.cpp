/*
 * Shrinks or enlarges an RGB picture to a fixed target size while its source pixels arrive,
 * without holding the whole source. `begin` works out which source columns and rows each target
 * pixel reads and clears the running sums. The pixels then come either through `row`, top to
 * bottom, or through `pass_pixels`, in scattered passes; both weight a line across its width
 * first, then add it to the target rows that read it. `finish` rounds the sums to bytes, so it
 * belongs after the last pixel.
 */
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
            // With 5 source pixels and 2 targets the scale is 2.5: target 0 covers [0, 2.5) and
            // reads pixels 0 to 2 at 0.4, 0.4 and 0.2; target 1 reads 2 to 4 at 0.2, 0.4 and 0.4.
            // Pixel 2 is shared, and each target's weights add up to 1.
            const double b = (i + 1) * scale;
            span.first = static_cast<std::uint32_t>(std::floor(a));
            // Rounding in `b` could carry it just past the source, so the last index is capped.
            span.last = std::min(static_cast<std::uint32_t>(std::ceil(b)) - 1, source - 1);
            if (span.first == span.last) continue;
            span.first_weight = static_cast<float>((span.first + 1 - a) / scale);
            span.inner_weight = static_cast<float>(1.0 / scale);
            span.last_weight = static_cast<float>((b - span.last) / scale);
            continue;
        }
        // Enlarging blends the two source pixels nearest the target's centre. From 2 to 4, target
        // 1 lands at 0.25 and takes 0.75 of pixel 0 and 0.25 of pixel 1; the clamp keeps the outer
        // targets on the edge pixels.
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
    source_ = size;
    columns_ = spans(size.width, width_);
    rows_ = spans(size.height, height_);
    line_.assign(std::size_t{width_} * 3, 0.0f);
    sums_.assign(std::size_t{width_} * height_ * 3, 0.0f);
    next_source_row_ = 0;
    first_open_row_ = 0;
    // Emptied because `pass_pixels` rebuilds these tables only when it finds them empty; old ones
    // would describe the previous picture's size.
    column_readers_ = {};
    row_readers_ = {};
}

// Turns the spans round: for a source pixel `i`, the targets reading it are `readers[starts[i]]`
// up to `readers[starts[i + 1]]`. Counts go in one slot late so that the running sum yields
// starts; 5 pixels to 2 give 0, 1, 2, 4, 5, 6.
AreaScaler::Readers AreaScaler::readers_of(const std::vector<Span>& spans, std::uint32_t source) {
    Readers out;
    out.starts.assign(std::size_t{source} + 1, 0);
    for (const Span& span : spans)
        for (std::uint32_t i = span.first; i <= span.last; ++i) ++out.starts[i + 1];
    for (std::uint32_t i = 0; i < source; ++i) out.starts[i + 1] += out.starts[i];
    out.readers.resize(out.starts[source]);
    std::vector<std::uint32_t> next(out.starts.begin(), out.starts.end() - 1);
    for (std::uint32_t t = 0; t < spans.size(); ++t)
        for (std::uint32_t i = spans[t].first; i <= spans[t].last; ++i)
            out.readers[next[i]++] = {t, spans[t].weight_of(i)};
    return out;
}

// Pixel `k` of `rgb` belongs to source column `first + k * step`. Contributions are added, never
// replaced, so a source pixel must come only once per picture, though rows and passes may come in
// any order.
void AreaScaler::pass_pixels(std::uint32_t y, std::uint32_t first, std::uint32_t step,
                             std::span<const std::uint8_t> rgb) {
    // Made on the first call: pictures read row by row never need them.
    if (column_readers_.starts.empty()) {
        column_readers_ = readers_of(columns_, source_.width);
        row_readers_ = readers_of(rows_, source_.height);
    }
    std::fill(line_.begin(), line_.end(), 0.0f);
    const std::size_t count = rgb.size() / 3;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = first + k * step;
        if (i + 1 >= column_readers_.starts.size()) break;
        const std::uint8_t* p = rgb.data() + k * 3;
        for (std::uint32_t at = column_readers_.starts[i]; at < column_readers_.starts[i + 1]; ++at) {
            const Reader& reader = column_readers_.readers[at];
            float* line = line_.data() + std::size_t{reader.target} * 3;
            line[0] += reader.weight * static_cast<float>(p[0]);
            line[1] += reader.weight * static_cast<float>(p[1]);
            line[2] += reader.weight * static_cast<float>(p[2]);
        }
    }
    if (std::size_t{y} + 1 >= row_readers_.starts.size()) return;
    for (std::uint32_t at = row_readers_.starts[y]; at < row_readers_.starts[y + 1]; ++at) {
        const Reader& reader = row_readers_.readers[at];
        float* sum = sums_.data() + std::size_t{reader.target} * width_ * 3;
        for (std::size_t i = 0; i < line_.size(); ++i) sum[i] += reader.weight * line_[i];
    }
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
    // Spans start in ascending order, so the first target row that begins below `y` ends the
    // search.
    for (std::uint32_t t = first_open_row_; t < height_ && rows_[t].first <= y; ++t) {
        const float w = rows_[t].weight_of(y);
        float* sum = sums_.data() + std::size_t{t} * width_ * 3;
        for (std::size_t i = 0; i < line_.size(); ++i) sum[i] += w * line_[i];
    }
}

std::vector<std::uint8_t> AreaScaler::finish() {
    std::vector<std::uint8_t> out(sums_.size());
    // Source pixels that never arrived add nothing, which leaves their share of a target black.
    for (std::size_t i = 0; i < sums_.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sums_[i]), 0L, 255L));
    return out;
}

}  // namespace vx::platform::image
