#include "platform/encode/compose.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/encode/pixel_rows.hpp"

namespace vx::platform::encode {
namespace {

constexpr int kOne = 256;  // the fixed-point 1 of weights and coverages

int to_fixed(double fraction) { return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kOne)); }

// x / 255 for x in 0..65025, rounded.
inline std::uint32_t div255(std::uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

using pixel::lerp;
using pixel::over;
using pixel::scale;

inline std::uint32_t load(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
inline void store(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// How much of the unit span [at, at + 1) lies in [from, to).
double overlap(double at, double from, double to) { return std::max(0.0, std::min(at + 1, to) - std::max(at, from)); }

// Coverage of the pixel centred at (px, py) by a rectangle with rounded corners: the signed distance
// to its outline, turned into a one-pixel ramp the way an antialiased canvas path edge is.
double rounded_cover(double px, double py, const ComposeRect& to, double radius) {
    const double half_w = to.width / 2, half_h = to.height / 2;
    const double r = std::clamp(radius, 0.0, std::min(half_w, half_h));
    const double qx = std::abs(px - (to.x + half_w)) - (half_w - r);
    const double qy = std::abs(py - (to.y + half_h)) - (half_h - r);
    if (qx <= 0 || qy <= 0) return std::clamp(0.5 - (std::max(qx, qy) - r), 0.0, 1.0);
    // In a corner: only the pixels on the arc's edge need the root.
    const double squared = qx * qx + qy * qy;
    if (squared <= (r - 0.5) * (r - 0.5) && r >= 0.5) return 1.0;
    if (squared >= (r + 0.5) * (r + 0.5)) return 0.0;
    return std::clamp(0.5 - (std::sqrt(squared) - r), 0.0, 1.0);
}

// The canvas columns of row `dy` whose pixels a rounded outline covers whole, as [first, last): those
// whose pixel, moved a pixel along either axis, stays inside the (convex) shape, so that its centre
// lies at least 1/√2 inside the outline, past the half-pixel ramp.
std::pair<int, int> inner_columns(const ComposeRect& outline, double radius, int dy) {
    const double half_w = outline.width / 2, half_h = outline.height / 2;
    const double r = std::clamp(radius, 0.0, std::min(half_w, half_h));
    const double d = std::abs(dy + 0.5 - (outline.y + half_h)) + 1;
    if (d > half_h) return {0, 0};
    const double straight = half_h - r;
    const double bend = d - straight;
    const double reach = (bend <= 0 ? half_w : half_w - r + std::sqrt(std::max(0.0, r * r - bend * bend))) - 1;
    if (reach <= 0) return {0, 0};
    const double cx = outline.x + half_w;
    return {static_cast<int>(std::ceil(cx - reach - 0.5)), static_cast<int>(std::floor(cx + reach - 0.5)) + 1};
}

}  // namespace

bool premultiply(std::uint8_t* rgba, std::size_t pixel_count) {
    bool opaque = true;
    for (std::size_t i = 0; i < pixel_count; ++i, rgba += 4) {
        const std::uint32_t a = rgba[3];
        if (a == 255) continue;
        opaque = false;
        rgba[0] = static_cast<std::uint8_t>(div255(rgba[0] * a));
        rgba[1] = static_cast<std::uint8_t>(div255(rgba[1] * a));
        rgba[2] = static_cast<std::uint8_t>(div255(rgba[2] * a));
    }
    return opaque;
}

ComposeCanvas::ComposeCanvas(int width, int height) : ComposeCanvas(width, height, fast_pixel_rows()) {}

ComposeCanvas::ComposeCanvas(int width, int height, const PixelRows& rows)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4), rows_(&rows) {
    clear();
}

void ComposeCanvas::clear() {
    // Opaque black, little-endian RGBA: alpha is the top byte.
    std::fill_n(reinterpret_cast<std::uint32_t*>(pixels_.data()), pixels_.size() / 4, 0xff000000u);
}

void ComposeCanvas::clear_transparent() { std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0}); }

void ComposeCanvas::copy_from(const ComposeCanvas& other) {
    if (other.pixels_.size() == pixels_.size()) std::memcpy(pixels_.data(), other.pixels_.data(), pixels_.size());
}

bool covers_canvas_exactly(const PictureView& picture, const LayerPlacement& placement, int width, int height) {
    const ComposeRect whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
    return picture.width == width && picture.height == height && placement.from == whole && placement.to == whole &&
           placement.opacity >= 1 && !placement.mirror &&
           (placement.mask == MaskShape::none ||
            (placement.radius <= 0 && !placement.has_mask_box && !placement.mask_outside));
}

void ComposeCanvas::draw(const PictureView& picture, const LayerPlacement& p) {
    if (picture.width <= 0 || picture.height <= 0 || p.to.width <= 0 || p.to.height <= 0 || p.from.width <= 0 ||
        p.from.height <= 0 || !(p.opacity > 0))
        return;
    const bool masked = p.mask != MaskShape::none;
    const ComposeRect& outline = masked && p.has_mask_box ? p.mask_box : p.to;
    // Only where the mask keeps something is drawn at all: a small circle of a transition's start
    // costs its own pixels, not the frame's.
    ComposeRect drawn = p.to;
    if (masked && p.has_mask_box && !p.mask_outside) {
        const double x0 = std::max(p.to.x, outline.x), y0 = std::max(p.to.y, outline.y);
        const double x1 = std::min(p.to.x + p.to.width, outline.x + outline.width);
        const double y1 = std::min(p.to.y + p.to.height, outline.y + outline.height);
        if (x1 <= x0 || y1 <= y0) return;
        drawn = {x0, y0, x1 - x0, y1 - y0};
    }
    const int left = std::max(0, static_cast<int>(std::floor(drawn.x)));
    const int right = std::min(width_, static_cast<int>(std::ceil(drawn.x + drawn.width)));
    const int top = std::max(0, static_cast<int>(std::floor(drawn.y)));
    const int bottom = std::min(height_, static_cast<int>(std::ceil(drawn.y + drawn.height)));
    if (left >= right || top >= bottom) return;

    // Taps stay inside the source rectangle (and the picture), as the canvas clamps a drawn part; a
    // rectangle wholly beyond the picture reads its nearest edge, never past it.
    const double lo_x = std::clamp(p.from.x, 0.0, picture.width - 1.0);
    const double hi_x = std::min(picture.width - 1.0, p.from.x + p.from.width - 1);
    const double lo_y = std::clamp(p.from.y, 0.0, picture.height - 1.0);
    const double hi_y = std::min(picture.height - 1.0, p.from.y + p.from.height - 1);
    const double step_x = p.from.width / p.to.width, step_y = p.from.height / p.to.height;
    const int columns = right - left;
    x0_.resize(columns);
    wx_.resize(columns);
    cover_x_.resize(columns);
    int first_x0 = 0, last_x0 = 0;
    for (int i = 0; i < columns; ++i) {
        const int dx = left + i;
        // Flipped, a destination column's centre reads where its mirror image about the place's middle would.
        const double centre = p.mirror ? 2 * p.to.x + p.to.width - (dx + 0.5) : dx + 0.5;
        const double sx = std::clamp(p.from.x + (centre - p.to.x) * step_x - 0.5, lo_x, std::max(lo_x, hi_x));
        const int x0 = static_cast<int>(std::floor(sx));
        if (i == 0) first_x0 = x0;
        last_x0 = x0;
        // The filter reads a column and the next; on the last column that is the pair before it with
        // all the weight on its right, the same pixel.
        const bool last = x0 + 1 >= picture.width && picture.width >= 2;
        x0_[i] = last ? picture.width - 2 : x0;
        wx_[i] = last ? kOne : to_fixed(sx - x0);
        cover_x_[i] = to_fixed(overlap(dx, p.to.x, p.to.x + p.to.width));
    }
    const std::uint32_t opacity = static_cast<std::uint32_t>(to_fixed(p.opacity));
    const bool opaque_copy = picture.opaque && opacity == static_cast<std::uint32_t>(kOne);
    // A picture copied pixel for pixel (a page's picture in its own place) needs no filtering: every
    // tap's weight is 0.
    const bool unscaled = step_x == 1 && step_y == 1 && !p.mirror &&
                          p.from.x - p.to.x == std::floor(p.from.x - p.to.x) &&
                          p.from.y - p.to.y == std::floor(p.from.y - p.to.y);
    const double radius = p.mask == MaskShape::circle ? std::min(outline.width, outline.height) / 2 : p.radius;
    // A mask of `to` itself already ramps at its edges; one of its own is also cut to `to`'s edges.
    const bool cut_to_place = p.has_mask_box || p.mask_outside;
    auto mask_cover = [&](int column, int dy) -> std::uint32_t {
        double shape = rounded_cover(column + 0.5, dy + 0.5, outline, radius);
        if (p.mask_outside) shape = 1 - shape;
        std::uint32_t cover = static_cast<std::uint32_t>(to_fixed(shape));
        if (!cut_to_place) return cover;
        const auto edge = static_cast<std::uint32_t>(
            to_fixed(overlap(column, p.to.x, p.to.x + p.to.width) * overlap(dy, p.to.y, p.to.y + p.to.height)));
        return (cover * edge + kOne / 2) >> 8;
    };

    // Each source row is filtered across once, however many destination rows blend it: a zoom reads
    // every row twice. A picture copied pixel for pixel is read where it lies, not copied first.
    const bool in_place = unscaled && last_x0 - first_x0 == columns - 1;
    upper_.resize(columns);
    lower_.resize(columns);
    int upper_row = -1, lower_row = -1;
    const std::uint32_t* upper = nullptr;
    const std::uint32_t* lower = nullptr;
    auto filtered = [&](int y, std::vector<std::uint32_t>& into) -> const std::uint32_t* {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(picture.pixels + static_cast<std::size_t>(y) * picture.stride);
        if (in_place) return row + first_x0;
        // A picture one pixel wide has no pair to read: its one column is every tap.
        if (picture.width == 1) std::fill(into.begin(), into.end(), row[0]);
        else rows_->filter(row, x0_.data(), wx_.data(), into.data(), columns);
        return into.data();
    };

    for (int dy = top; dy < bottom; ++dy) {
        const double sy = std::clamp(p.from.y + (dy + 0.5 - p.to.y) * step_y - 0.5, lo_y, std::max(lo_y, hi_y));
        const int y0 = static_cast<int>(std::floor(sy));
        const int y1 = std::min(y0 + 1, picture.height - 1);
        if (y0 != upper_row) {
            if (y0 == lower_row) {
                std::swap(upper_, lower_);
                std::swap(upper, lower);
                std::swap(upper_row, lower_row);
            } else {
                upper = filtered(y0, upper_);
                upper_row = y0;
            }
        }
        if (y1 != lower_row) {
            lower = filtered(y1, lower_);
            lower_row = y1;
        }
        const std::uint32_t wy = static_cast<std::uint32_t>(to_fixed(sy - y0));
        const std::uint32_t cover_y = static_cast<std::uint32_t>(to_fixed(overlap(dy, p.to.y, p.to.y + p.to.height)));
        std::uint8_t* out = pixels_.data() + (static_cast<std::size_t>(dy) * width_ + left) * 4;
        // Where a mask keeps the whole pixel it costs nothing: only its edge needs the outline.
        int inner_first = 0, inner_last = columns;
        if (masked && p.mask_outside) inner_first = inner_last = 0;
        else if (masked) {
            const auto [first, last] = inner_columns(outline, radius, dy);
            inner_first = std::clamp(first - left, 0, columns);
            inner_last = std::clamp(last - left, inner_first, columns);
        }
        auto blend_column = [&](int c) {
            const bool edge = masked && (c < inner_first || c >= inner_last);
            std::uint32_t cover =
                edge ? mask_cover(left + c, dy) : (static_cast<std::uint32_t>(cover_x_[c]) * cover_y) >> 8;
            cover = (cover * opacity) >> 8;
            if (cover == 0) return;
            std::uint32_t source = wy == 0 ? upper[c] : lerp(upper[c], lower[c], wy);
            if (source == 0) return;
            if (cover < static_cast<std::uint32_t>(kOne)) source = scale(source, cover);
            std::uint8_t* at = out + static_cast<std::size_t>(c) * 4;
            store(at, over(source, load(at)));
        };
        if (cover_y != static_cast<std::uint32_t>(kOne) || opacity != static_cast<std::uint32_t>(kOne)) {
            for (int c = 0; c < columns; ++c) blend_column(c);
            continue;
        }
        // On a row the picture covers whole, the columns it and its mask cover whole are whole-row
        // kernels: a copy of the filtered pixels when the picture is opaque, source-over when not (a
        // page's shade or caption). The rest blend one by one.
        int first = inner_first, last = inner_last;
        while (first < last && cover_x_[first] < kOne) ++first;
        while (last > first && cover_x_[last - 1] < kOne) --last;
        auto* row = reinterpret_cast<std::uint32_t*>(out) + first;
        const int count = last - first;
        const bool direct = wy == 0;
        if (count > 0 && opaque_copy && direct) std::memcpy(row, upper + first, static_cast<std::size_t>(count) * 4);
        else if (count > 0 && opaque_copy) rows_->blend_down(upper + first, lower + first, wy, row, count);
        else if (count > 0 && direct) rows_->over(upper + first, row, count);
        else if (count > 0) rows_->blend_down_over(upper + first, lower + first, wy, row, count);
        for (int c = 0; c < first; ++c) blend_column(c);
        for (int c = last; c < columns; ++c) blend_column(c);
    }
}

}  // namespace vx::platform::encode
