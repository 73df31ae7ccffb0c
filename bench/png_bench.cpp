// The PNG writer on a desktop-like picture, each figure a median with its ratio to libpng at its
// default level 6 (adaptive filters) measured in the same run, at 1080p and 4K:
// - encoding time (goal: well under libpng's; the screenshot bench adds the grab around it), of a
//   new encoder and of one kept from picture to picture as the screenshot path keeps it;
// - file size (goal: at most 1.4× libpng's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <png.h>

#include "platform/image/image.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A desktop: a gradient wallpaper, flat window bodies with title bars, rows of text-like glyph
// strokes, and one window showing a noisy photograph.
std::vector<std::uint8_t> desktop_picture(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    std::mt19937 random(7);
    auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        auto* p = &pixels[(std::size_t{y} * width + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    };
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            put(x, y, static_cast<std::uint8_t>(30 + x * 60 / width), static_cast<std::uint8_t>(60 + y * 80 / height),
                140);
    const auto u = width / 16;
    struct Box {
        std::uint32_t x, y, w, h;
        bool photo;
    };
    const Box windows[] = {
        {u, u, 7 * u, 5 * u, false}, {6 * u, 3 * u, 8 * u, 5 * u, false}, {2 * u, 6 * u, 5 * u, 3 * u, true}};
    for (const auto& box : windows) {
        for (std::uint32_t y = box.y; y < std::min(height, box.y + box.h); ++y) {
            for (std::uint32_t x = box.x; x < std::min(width, box.x + box.w); ++x) {
                if (y < box.y + 30) {
                    put(x, y, 230, 230, 235);
                } else if (box.photo) {
                    const auto n = random() % 24;
                    put(x, y, static_cast<std::uint8_t>(90 + (x - box.x) / 4 + n), static_cast<std::uint8_t>(120 + n),
                        static_cast<std::uint8_t>(60 + (y - box.y) / 5 + n));
                } else {
                    // Lines of text: short dark strokes in rows of 18 pixels, 12 of them inked.
                    const auto row = (y - box.y) % 18;
                    const bool ink = row >= 3 && row < 15 && ((x * 7 + (y - box.y) / 18 * 13) % 11 < 3) &&
                                     (x / 40 + y / 18) % 5 != 0;
                    if (ink) put(x, y, 20, 20, 30);
                    else put(x, y, 255, 255, 255);
                }
            }
        }
    }
    return pixels;
}

std::string libpng_level6(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, pixels.data() + std::size_t{y} * width * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

double median_ms(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    for (const auto& [width, height] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
        const auto pixels = desktop_picture(width, height);
        std::string ours, reference;
        const double ours_ms = median_ms(9, [&] { ours = *vx::image::encode_png({pixels, width, height}); });
        // The screenshot path's encoder, kept from one picture to the next with its buffers and threads.
        vx::image::PngEncoder encoder;
        const double kept_ms = median_ms(9, [&] { ours = *encoder.encode({pixels, width, height}); });
        const double libpng_ms = median_ms(3, [&] { reference = libpng_level6(pixels, width, height); });
        std::printf(
            "png %ux%u: ours %.1f ms (kept encoder %.1f ms), libpng level 6 %.1f ms (time ratio %.3f, kept %.3f); " "size %zu vs %zu bytes (ratio %.2f, goal <= 1.4)\n",
            width, height, ours_ms, kept_ms, libpng_ms, ours_ms / libpng_ms, kept_ms / libpng_ms, ours.size(),
            reference.size(), static_cast<double>(ours.size()) / static_cast<double>(reference.size()));
    }
}
