// Preparing a picture for the subject model and finishing its mask, each a median of several rounds
// (processor time of the thread) with its ratio to a plain reference measured in the same run:
// - preparing a 1920 x 1080 PNG (decode, scale to 1024 x 1024, float planes) against libpng's whole
//   picture read, libswscale's SWS_AREA and the same plane loop (goal: at most 1.3x);
// - `resize_mask` from 1024 x 1024 to 1920 x 1080 against libswscale's bilinear on the grey plane
//   (goal: at most 1.5x), with each finishing step's share of the finish (quantize, judge, resize, PNG).
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "desktop/src/subject/refine.hpp"
#include "platform/encode/ffmpeg_owned.hpp"
#include "platform/image/decode.hpp"
#include "platform/image/image.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

constexpr std::uint32_t kSide = 1024;
constexpr std::size_t kPlane = std::size_t{kSide} * kSide;

// Processor time of this thread: on a machine shared with other work, wall time measures the others.
double thread_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median_ms(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double start = thread_ms();
        work();
        times.push_back(thread_ms() - start);
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// A photograph-like picture with a bright subject in the middle.
std::vector<std::uint8_t> scene(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    std::mt19937 random(3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &rgba[(std::size_t{y} * width + x) * 4];
            const bool subject = std::hypot(x - width / 2.0, y - height / 2.0) < height / 3.0;
            const auto n = static_cast<std::uint8_t>(random() % 8);
            p[0] = static_cast<std::uint8_t>((subject ? 220 : 40 + x * 80 / width) + n);
            p[1] = static_cast<std::uint8_t>((subject ? 200 : 70 + y * 60 / height) + n);
            p[2] = static_cast<std::uint8_t>((subject ? 180 : 120) + n);
            p[3] = 255;
        }
    }
    return rgba;
}

void to_planes(const std::uint8_t* rgb, std::vector<float>& planes) {
    for (std::size_t i = 0; i < kPlane; ++i)
        for (std::size_t c = 0; c < 3; ++c) planes[c * kPlane + i] = static_cast<float>(rgb[i * 3 + c]) / 255.0f;
}

void scale(int from_w, int from_h, const std::uint8_t* from, int to_w, int to_h, std::uint8_t* to, AVPixelFormat format,
           int flags, int bytes_per_pixel) {
    const vx::platform::encode::SwsPtr context(
        sws_getContext(from_w, from_h, format, to_w, to_h, format, flags, nullptr, nullptr, nullptr));
    const std::uint8_t* source[] = {from};
    const int source_stride[] = {from_w * bytes_per_pixel};
    std::uint8_t* target[] = {to};
    const int target_stride[] = {to_w * bytes_per_pixel};
    sws_scale(context.get(), source, source_stride, 0, from_h, target, target_stride);
}

int run() {
    using namespace vx;
    const test::TempFolder folder("vx-subject-bench");
    const std::uint32_t width = 1920;
    const std::uint32_t height = 1080;
    const auto picture = folder.path() / "scene.png";
    {
        const auto png = platform::image::encode_png({scene(width, height), width, height});
        std::FILE* file = std::fopen(picture.c_str(), "wb");
        std::fwrite(png->data(), 1, png->size(), file);
        std::fclose(file);
    }
    std::vector<float> planes(kPlane * 3);

    const double ours = median_ms(9, [&] {
        platform::image::AreaScaler scaler(kSide, kSide);
        if (!platform::image::decode_rgb(picture, scaler, std::uint64_t{1} << 28)) std::abort();
        to_planes(scaler.finish().data(), planes);
    });
    const double reference = median_ms(9, [&] {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_file(&image, picture.c_str());
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
        std::vector<std::uint8_t> small(kPlane * 3);
        scale(static_cast<int>(width), static_cast<int>(height), rgb.data(), kSide, kSide, small.data(),
              AV_PIX_FMT_RGB24, SWS_AREA, 3);
        to_planes(small.data(), planes);
    });
    std::printf("prepare 1920x1080 PNG: %.1f ms, libpng + swscale area %.1f ms, ratio %.2f (goal <= 1.3)\n", ours,
                reference, ours / reference);

    // The model's answer for that picture: a soft-edged disc.
    std::vector<float> alphas(kPlane);
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x)
            alphas[std::size_t{y} * kSide + x] =
                std::clamp(static_cast<float>((340.0 - std::hypot(x - 512.0, y - 512.0)) / 4.0), 0.0f, 1.0f);
    subject::Mask mask;
    const double quantize = median_ms(9, [&] { mask = {subject::quantize_mask(alphas), kSide, kSide}; });
    const double judge = median_ms(9, [&] { static_cast<void>(subject::threshold_mask(mask)); });
    subject::Mask full;
    const double resize = median_ms(9, [&] { full = subject::resize_mask(mask, width, height); });
    const double write = median_ms(5, [&] {
        if (!subject::write_mask_png(folder.path() / "mask.png", full)) std::abort();
    });
    std::vector<std::uint8_t> grey(std::size_t{width} * height);
    const double swscale = median_ms(9, [&] {
        scale(kSide, kSide, mask.data.data(), static_cast<int>(width), static_cast<int>(height), grey.data(),
              AV_PIX_FMT_GRAY8, SWS_BILINEAR, 1);
    });
    std::printf("resize_mask to 1920x1080: %.2f ms, swscale bilinear %.2f ms, ratio %.2f (goal <= 1.5)\n", resize,
                swscale, resize / swscale);
    const double finish = quantize + judge + resize + write;
    std::printf("finishing %.1f ms: quantize %.0f%%, judge %.0f%%, resize %.0f%%, write PNG %.0f%%\n", finish,
                100 * quantize / finish, 100 * judge / finish, 100 * resize / finish, 100 * write / finish);
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& error) {  // the temporary folder could not be made
        std::fprintf(stderr, "bench_subject: %s\n", error.what());
        return 1;
    }
}
