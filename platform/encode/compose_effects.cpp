#include "platform/encode/compose_effects.hpp"

#include "platform/encode/pixel_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace vx::platform::encode {
namespace {

using namespace pixel;

// x / 255 for x in 0..65025, rounded.
inline std::uint32_t div255(std::uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// A channel stored the way a canvas's 8-bit clamped pixels take a number: clamped, rounded to the
// nearest, halves to even.
inline std::uint8_t clamped(double value) {
    return static_cast<std::uint8_t>(std::nearbyint(std::clamp(value, 0.0, 255.0)));
}

// One box pass of radius r along rows or columns, as the stage's blur makes it: each sum kept in
// doubles, each result stored as a float.
void box_pass(const std::vector<float>& from, std::vector<float>& to, int width, int height, int r, bool along_rows) {
    const int lines = along_rows ? height : width;
    const int length = along_rows ? width : height;
    const std::size_t step = along_rows ? 1 : static_cast<std::size_t>(width);
    const double span = 2.0 * r + 1;
    for (int line = 0; line < lines; ++line) {
        const std::size_t start = along_rows ? static_cast<std::size_t>(line) * width : static_cast<std::size_t>(line);
        for (int channel = 0; channel < 4; ++channel) {
            auto at = [&](int i) {
                return static_cast<double>(from[(start + std::clamp(i, 0, length - 1) * step) * 4 + channel]);
            };
            double sum = 0;
            for (int i = -r; i <= r; ++i) sum += at(i);
            for (int i = 0; i < length; ++i) {
                to[(start + i * step) * 4 + channel] = static_cast<float>(sum / span);
                sum += at(i + r + 1) - at(i - r);
            }
        }
    }
}

inline std::uint32_t to_fixed(double fraction) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * kOne));
}

// How much of the unit span [at, at + 1) lies in [from, to).
double overlap(double at, double from, double to) { return std::max(0.0, std::min(at + 1, to) - std::max(at, from)); }

// How much of row `at` a span [from, to) down the canvas covers as the stage's canvas clips to a
// rectangle: by the four sub-rows whose middles it holds (across, the part it covers is exact).
std::uint32_t sub_rows(int at, double from, double to) {
    std::uint32_t rows = 0;
    for (int k = 0; k < 4; ++k) {
        const double middle = at + (k + 0.5) / 4;
        rows += middle >= from && middle < to ? 1 : 0;
    }
    return rows * (kOne / 4);
}

// The columns [first, last) of a row where `base + slope × (dx + 0.5)` lies within [low, high].
void narrow(double base, double slope, double low, double high, int& first, int& last) {
    if (std::abs(slope) < 1e-12) {
        if (base + slope * 0.5 < low || base + slope * 0.5 > high) last = first;
        return;
    }
    double a = (low - base) / slope - 0.5, b = (high - base) / slope - 0.5;
    if (a > b) std::swap(a, b);
    first = std::max(first, static_cast<int>(std::floor(a)));
    last = std::min(last, static_cast<int>(std::ceil(b)) + 1);
}

// Draws `picture`'s `p.from` into `p.to` turned by `degrees` about `p.to`'s middle: each canvas pixel's
// centre turned back into the unturned place, sampled bilinearly there (taps inside `from`, as the
// canvas clamps a drawn part), and covered by how far it lies inside the place's edges, a one-pixel
// ramp as a canvas's antialiased edge is. Each row only visits the columns the turned place reaches.
void draw_turned(ComposeCanvas& onto, const PictureView& picture, const LayerPlacement& p, double degrees) {
    const double angle = degrees * std::numbers::pi / 180;
    const double cos_a = std::cos(angle), sin_a = std::sin(angle);
    const double cx = p.to.x + p.to.width / 2, cy = p.to.y + p.to.height / 2;
    const double reach_y = (std::abs(sin_a) * p.to.width + std::abs(cos_a) * p.to.height) / 2;
    const int top = std::max(0, static_cast<int>(std::floor(cy - reach_y)) - 1);
    const int bottom = std::min(onto.height(), static_cast<int>(std::ceil(cy + reach_y)) + 1);
    const double step_x = p.from.width / p.to.width, step_y = p.from.height / p.to.height;
    const double lo_x = std::max(0.0, p.from.x);
    const double hi_x = std::max(lo_x, std::min(picture.width - 1.0, p.from.x + p.from.width - 1));
    const double lo_y = std::max(0.0, p.from.y);
    const double hi_y = std::max(lo_y, std::min(picture.height - 1.0, p.from.y + p.from.height - 1));
    const std::uint32_t opacity = to_fixed(p.opacity);
    for (int dy = top; dy < bottom; ++dy) {
        const double oy = dy + 0.5 - cy;
        // Turned back (the inverse of the canvas's rotate(θ)), the row's points move along a line:
        // q = base + slope × (dx + 0.5).
        const double base_x = cx - cos_a * cx + sin_a * oy, base_y = cy + sin_a * cx + cos_a * oy;
        int first = 0, last = onto.width();
        narrow(base_x, cos_a, p.to.x - 0.5, p.to.x + p.to.width + 0.5, first, last);
        narrow(base_y, -sin_a, p.to.y - 0.5, p.to.y + p.to.height + 0.5, first, last);
        first = std::max(first, 0);
        last = std::min(last, onto.width());
        std::uint8_t* row = onto.mutable_pixels() + static_cast<std::size_t>(dy) * onto.width() * 4;
        for (int dx = first; dx < last; ++dx) {
            const double qx = base_x + cos_a * (dx + 0.5), qy = base_y - sin_a * (dx + 0.5);
            const double inside_x = std::min(qx - p.to.x, p.to.x + p.to.width - qx);
            const double inside_y = std::min(qy - p.to.y, p.to.y + p.to.height - qy);
            std::uint32_t cover = opacity;
            if (inside_x < 0.5 || inside_y < 0.5) {
                cover =
                    (cover * to_fixed((std::min(inside_x, 0.5) + 0.5) * (std::min(inside_y, 0.5) + 0.5)) + kOne / 2) >>
                    8;
                if (cover == 0) continue;
            }
            const double sx = std::clamp(p.from.x + (qx - p.to.x) * step_x - 0.5, lo_x, hi_x);
            const double sy = std::clamp(p.from.y + (qy - p.to.y) * step_y - 0.5, lo_y, hi_y);
            // The tap in 8 fraction bits: its pixel above, its weight below.
            const auto fixed_x = static_cast<std::uint32_t>(sx * kOne), fixed_y = static_cast<std::uint32_t>(sy * kOne);
            const int x0 = static_cast<int>(fixed_x >> 8), y0 = static_cast<int>(fixed_y >> 8);
            const std::uint32_t wx = fixed_x & 0xffu, wy = fixed_y & 0xffu;
            const int x1 = std::min(x0 + 1, picture.width - 1), y1 = std::min(y0 + 1, picture.height - 1);
            const std::uint8_t* a = picture.pixels + static_cast<std::size_t>(y0) * picture.stride;
            const std::uint8_t* b = picture.pixels + static_cast<std::size_t>(y1) * picture.stride;
            const std::uint32_t upper = lerp(load(a + x0 * std::size_t{4}), load(a + x1 * std::size_t{4}), wx);
            const std::uint32_t lower = lerp(load(b + x0 * std::size_t{4}), load(b + x1 * std::size_t{4}), wx);
            std::uint8_t* at = row + static_cast<std::size_t>(dx) * 4;
            store(at, over(lerp(upper, lower, wy), load(at), cover));
        }
    }
}

}  // namespace

bool clip_to_picture(int width, int height, LayerPlacement& p) {
    const double x0 = std::max(p.from.x, 0.0), y0 = std::max(p.from.y, 0.0);
    const double x1 = std::min(p.from.x + p.from.width, static_cast<double>(width));
    const double y1 = std::min(p.from.y + p.from.height, static_cast<double>(height));
    if (x0 == p.from.x && y0 == p.from.y && x1 == p.from.x + p.from.width && y1 == p.from.y + p.from.height)
        return true;
    if (x1 <= x0 || y1 <= y0 || p.from.width <= 0 || p.from.height <= 0) return false;
    const double kx = p.to.width / p.from.width, ky = p.to.height / p.from.height;
    double cut_left = (x0 - p.from.x) * kx, cut_right = (p.from.x + p.from.width - x1) * kx;
    if (p.mirror) std::swap(cut_left, cut_right);
    // The mask's outline is the place the page named, not the part of it the picture reaches.
    if (p.mask != MaskShape::none && !p.has_mask_box) {
        p.has_mask_box = true;
        p.mask_box = p.to;
    }
    p.to = {p.to.x + cut_left, p.to.y + (y0 - p.from.y) * ky, p.to.width - cut_left - cut_right, (y1 - y0) * ky};
    p.from = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

void box_blur(std::uint8_t* rgba, int width, int height, int radius) {
    if (radius < 1 || width <= 0 || height <= 0) return;
    const std::size_t count = static_cast<std::size_t>(width) * height * 4;
    std::vector<float> a(count), b(count);
    for (std::size_t i = 0; i < count; i += 4) {
        // Read back straight, as the page's pixels are, then weighted by their alpha in floats.
        const std::uint32_t alpha = rgba[i + 3];
        const double weight = alpha / 255.0;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t straight =
                alpha == 0 ? 0 : std::min<std::uint32_t>(255, (rgba[i + c] * 255u + alpha / 2) / alpha);
            a[i + c] = static_cast<float>(straight * weight);
        }
        a[i + 3] = static_cast<float>(alpha);
    }
    for (int pass = 0; pass < 3; ++pass) {
        box_pass(a, b, width, height, radius, true);
        box_pass(b, a, width, height, radius, false);
    }
    for (std::size_t i = 0; i < count; i += 4) {
        const double alpha = a[i + 3];
        const double unmultiply = alpha > 0 ? 255 / alpha : 0;
        const std::uint8_t stored = clamped(alpha);
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = static_cast<std::uint8_t>(div255(clamped(a[i + c] * unmultiply) * std::uint32_t{stored}));
        rgba[i + 3] = stored;
    }
}

void EffectCanvas::draw(ComposeCanvas& onto, const PictureView& picture, const LayerPlacement& placement,
                        const PictureEffect& effect) {
    if (!(placement.opacity > 0)) return;
    if (effect.tiled) {
        if (picture.width != onto.width() || picture.height != onto.height()) return;
        const int width = onto.width();
        const std::size_t pixels = static_cast<std::size_t>(width) * onto.height();
        if (cover_.size() != pixels) cover_.assign(pixels, 0);
        // The tiles never overlap, so their coverages add up to the union's; each pixel is then mixed
        // once, so a seam between two touching tiles is as whole as their inside. A tile's top and bottom
        // rows are covered in quarters, its sides exactly, as the stage's clip covers them.
        int left = width, right = 0, top = onto.height(), bottom = 0;
        for (const auto& tile : effect.tiles) {
            const int x0 = std::max(0, static_cast<int>(std::floor(tile.x)));
            const int x1 = std::min(width, static_cast<int>(std::ceil(tile.x + tile.width)));
            const int y0 = std::max(0, static_cast<int>(std::floor(tile.y)));
            const int y1 = std::min(onto.height(), static_cast<int>(std::ceil(tile.y + tile.height)));
            if (x1 <= x0 || y1 <= y0) continue;
            // Only a tile's edge columns and rows are partly covered.
            const auto first_x = to_fixed(overlap(x0, tile.x, tile.x + tile.width));
            const auto last_x = to_fixed(overlap(x1 - 1, tile.x, tile.x + tile.width));
            for (int y = y0; y < y1; ++y) {
                const auto cover_y = sub_rows(y, tile.y, tile.y + tile.height);
                auto* covers = cover_.data() + static_cast<std::size_t>(y) * width;
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t cover_x = x == x0 ? first_x : x == x1 - 1 ? last_x : kOne;
                    covers[x] =
                        static_cast<std::uint16_t>(std::min(kOne, covers[x] + ((cover_x * cover_y + kOne / 2) >> 8)));
                }
            }
            left = std::min(left, x0);
            right = std::max(right, x1);
            top = std::min(top, y0);
            bottom = std::max(bottom, y1);
        }
        const std::uint32_t opacity = to_fixed(placement.opacity);
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* from = picture.pixels + static_cast<std::size_t>(y) * picture.stride;
            std::uint8_t* to = onto.mutable_pixels() + static_cast<std::size_t>(y) * width * 4;
            auto* covers = cover_.data() + static_cast<std::size_t>(y) * width;
            for (int x = left; x < right; ++x) {
                const std::uint32_t cover = (covers[x] * opacity + kOne / 2) >> 8;
                if (covers[x] == 0) continue;
                covers[x] = 0;
                std::uint8_t* at = to + static_cast<std::size_t>(x) * 4;
                store(at, over(load(from + static_cast<std::size_t>(x) * 4), load(at), cover));
            }
        }
        return;
    }
    PictureView shown = picture;
    LayerPlacement place = placement;
    if (effect.blurred && effect.blur_width > 0 && effect.blur_height > 0) {
        if (!reduced_ || reduced_->width() != effect.blur_width || reduced_->height() != effect.blur_height)
            reduced_ = std::make_unique<ComposeCanvas>(effect.blur_width, effect.blur_height);
        reduced_->clear_transparent();
        const ComposeRect all{0, 0, static_cast<double>(effect.blur_width), static_cast<double>(effect.blur_height)};
        reduced_->draw(picture, {.from = placement.from, .to = all});
        const std::size_t bytes = static_cast<std::size_t>(effect.blur_width) * effect.blur_height * 4;
        blurred_.assign(reduced_->pixels(), reduced_->pixels() + bytes);
        box_blur(blurred_.data(), effect.blur_width, effect.blur_height, effect.blur_radius);
        shown = {blurred_.data(), effect.blur_width, effect.blur_height,
                 static_cast<std::size_t>(effect.blur_width) * 4, false};
        place.from = all;
    }
    if (effect.turn_deg != 0 && std::fmod(effect.turn_deg, 360) != 0) draw_turned(onto, shown, place, effect.turn_deg);
    else onto.draw(shown, place);
}

}  // namespace vx::platform::encode
