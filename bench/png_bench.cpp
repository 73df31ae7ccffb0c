// The PNG writer on a desktop-like picture and on a photograph-like one (smooth shading under sensor
// noise, about 3 MB at 1080p), each figure a median with its ratio to libpng at its default level 6
// (adaptive filters) measured in the same run, at 1080p and 4K:
// - encoding time (goal: well under libpng's; the screenshot bench adds the grab around it), of a
//   new encoder and of one kept from picture to picture as the screenshot path keeps it;
// - the processor time of one picture on all threads, which is what a busy machine has to find;
// - file size (goal: at most 1.4× libpng's).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/image/image.hpp"
#include "platform/image/tests/libpng_reference.hpp"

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

// A photograph: smooth shading in three channels, each pixel off by a camera sensor's noise of about
// two levels.
std::vector<std::uint8_t> photo_picture(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 1.5);
    const double scale = 1920.0 / width;  // the same scene at every size
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &pixels[(std::size_t{y} * width + x) * 4];
            const double u = x * scale, v = y * scale;
            const double shade[3] = {128 + 60 * std::sin(u / 137.0) * std::cos(v / 93.0) + 20 * std::sin(u / 23.0),
                                     110 + 50 * std::sin((u + v) / 171.0) + 15 * std::cos(v / 31.0),
                                     90 + 40 * std::cos(u / 129.0 - v / 141.0)};
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::clamp(shade[c] + noise(random), 0.0, 255.0));
            p[3] = 255;
        }
    }
    return pixels;
}

using vx::platform::image::reference::libpng_level6;

double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Timing {
    double wall_ms;
    double cpu_ms;
};

// Medians of the wall time and of the process's processor time (every thread's) for one run.
Timing median_ms(int rounds, const std::function<void()>& work) {
    std::vector<double> times, cpu;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const double cpu_start = process_cpu_ms();
        work();
        cpu.push_back(process_cpu_ms() - cpu_start);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {times[times.size() / 2], cpu[cpu.size() / 2]};
}

}  // namespace

int main() {
    struct Scene {
        const char* name;
        std::vector<std::uint8_t> (*make)(std::uint32_t, std::uint32_t);
    };
    const Scene scenes[] = {{"desktop", desktop_picture}, {"photo", photo_picture}};
    for (const auto& [width, height] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
        for (const auto& scene : scenes) {
            const auto pixels = scene.make(width, height);
            std::string ours, reference;
            const auto fresh = median_ms(9, [&] { ours = *vx::platform::image::encode_png({pixels, width, height}); });
            // The screenshot path's encoder, kept from one picture to the next with its buffers and threads.
            vx::platform::image::PngEncoder encoder;
            const auto kept = median_ms(9, [&] { ours = *encoder.encode({pixels, width, height}); });
            // libpng tries every filter on every row: seconds a picture for the photograph, so fewer rounds.
            const auto libpng = median_ms(scene.make == photo_picture ? 1 : 3,
                                          [&] { reference = libpng_level6(pixels, width, height); });
            const double size_ratio = static_cast<double>(ours.size()) / static_cast<double>(reference.size());
            std::printf(
                "png %ux%u %s: ours %.1f ms (kept encoder %.1f ms, %.1f ms of processor time), libpng level 6 %.1f ms (time ratio %.3f, kept %.3f, processor %.3f); " "size %zu vs %zu bytes (ratio %.2f, goal <= 1.4: %s)\n",
                width, height, scene.name, fresh.wall_ms, kept.wall_ms, kept.cpu_ms, libpng.wall_ms,
                fresh.wall_ms / libpng.wall_ms, kept.wall_ms / libpng.wall_ms, kept.cpu_ms / libpng.cpu_ms, ours.size(),
                reference.size(), size_ratio, size_ratio <= 1.4 ? "met" : "MISSED");
        }
    }
}
