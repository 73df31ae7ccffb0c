// The scrolling capture's per-frame work and its finished picture, each figure with its ratio to a
// reference measured in the same run:
// - `analyse_frame` and `append_frame` on frames cut from a generated page, in frames per second,
//   against one memcpy + memcmp pass over the same frames (goal: at least 200 frames/s at 1920×1080,
//   a quarter of the 20 ms polling pass);
// - finishing a 1920 × 32767 picture (spill file to PNG) against libpng at its defaults writing the
//   same rows (goal: at most 0.5×), and the peak memory the whole capture added.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/src/scroll/finish.hpp"
#include "desktop/src/scroll/stitcher.hpp"
#include "desktop/tests/scroll/synthetic_page.hpp"
#include "desktop/tests/support/temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vx::scroll::testing::frame_at;
using vx::scroll::testing::make_page;
using vx::scroll::testing::Page;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

std::vector<std::vector<std::uint8_t>> cut_frames(const Page& page, std::uint32_t frame_height, int count) {
    std::vector<std::vector<std::uint8_t>> frames;
    std::uint32_t scroll = 0;
    for (int i = 0; i < count; ++i, scroll += 90 + static_cast<std::uint32_t>(i % 3) * 20)
        frames.push_back(frame_at(page, frame_height, scroll));
    return frames;
}

double reference_pass(const std::vector<std::vector<std::uint8_t>>& frames) {
    std::vector<std::uint8_t> copy(frames.front().size());
    std::vector<std::uint8_t> previous(frames.front().size());
    int differing = 0;
    const auto start = Clock::now();
    for (const auto& frame : frames) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        differing += std::memcmp(copy.data(), previous.data(), copy.size()) != 0 ? 1 : 0;
        std::swap(copy, previous);
    }
    const double elapsed = seconds_since(start);
    if (differing == 0) std::puts("(frames all alike?)");
    return static_cast<double>(frames.size()) / elapsed;
}

std::unique_ptr<vx::scroll::Stitcher> new_stitcher(const std::filesystem::path& folder, std::uint32_t limit) {
    auto strip = vx::scroll::create_strip(folder, 1).value();
    return std::make_unique<vx::scroll::Stitcher>(strip.path, vx::scroll::StripWriter(std::move(strip.file)),
                                                  vx::scroll::PreviewSink{}, limit);
}

void per_frame(std::uint32_t width, std::uint32_t frame_height, int count) {
    const Page page = make_page(width, frame_height + static_cast<std::uint32_t>(count) * 130, 5);
    const auto frames = cut_frames(page, frame_height, count);
    const double reference = reference_pass(frames);

    auto start = Clock::now();
    for (const auto& frame : frames) (void)vx::scroll::analyse_frame(frame, width, frame_height);
    const double analysed = static_cast<double>(count) / seconds_since(start);

    vx::test::TempFolder folder("vx-scroll-bench");
    auto stitcher = new_stitcher(folder.path(), vx::scroll::kMaxPictureRows);
    int added = 0;
    start = Clock::now();
    for (const auto& frame : frames) {
        auto status = vx::scroll::append_frame(*stitcher, frame, width, frame_height, std::nullopt);
        if (status && status->kind == vx::scroll::StitchKind::added) ++added;
    }
    const double appended = static_cast<double>(count) / seconds_since(start);
    std::printf(
        "%ux%u  memcpy+memcmp %.0f frames/s | analyse_frame %.0f frames/s (%.2fx) | append_frame %.0f frames/s " "(%.2fx, %d of %d added)\n",
        width, frame_height, reference, analysed, analysed / reference, appended, appended / reference, added,
        count - 1);
}

// libpng at its defaults (level 6, adaptive filters), rows streamed one at a time.
double libpng_rows(const std::filesystem::path& path, const Page& page, std::uint32_t height) {
    const auto start = Clock::now();
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, page.width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, page.row(y % page.height));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return seconds_since(start);
}

void finishing(std::uint32_t width, std::uint32_t frame_height) {
    const std::uint32_t height = vx::scroll::kMaxPictureRows;
    const Page page = make_page(width, 2 * frame_height, 9);
    vx::test::TempFolder folder("vx-scroll-bench");
    const Page tall = make_page(width, 2 * frame_height + 1, 10);
    const long rss_before = peak_rss_kb();

    // A capture that scrolls to the limit, fed frames of a page taller than memory would like.
    auto stitcher = new_stitcher(folder.path(), height);
    std::uint32_t scroll = 0;
    const auto feed_start = Clock::now();
    int frames = 0;
    for (;; ++frames) {
        // Shift the window over a page made on the fly: rows of `tall` repeated, a row index mixed in
        // so no two frames are alike.
        std::vector<std::uint8_t> frame(std::size_t{width} * frame_height * 4);
        for (std::uint32_t y = 0; y < frame_height; ++y) {
            const std::uint32_t row = scroll + y;
            std::memcpy(&frame[std::size_t{y} * width * 4], tall.row(row % tall.height), std::size_t{width} * 4);
            frame[std::size_t{y} * width * 4] = static_cast<std::uint8_t>(row);
            frame[std::size_t{y} * width * 4 + 1] = static_cast<std::uint8_t>(row >> 8);
        }
        auto status = vx::scroll::append_frame(*stitcher, frame, width, frame_height, 200U);
        if (!status || status->kind == vx::scroll::StitchKind::full) break;
        scroll += 200;
    }
    const double feed = seconds_since(feed_start);
    const auto ours_start = Clock::now();
    auto saved = vx::scroll::write_stitched_picture(*stitcher, folder.path() / "ours.png");
    const double ours = seconds_since(ours_start);
    stitcher.reset();
    const long rss_after = peak_rss_kb();
    const double theirs = libpng_rows(folder.path() / "libpng.png", page, height);
    const auto size = [](const std::filesystem::path& p) { return static_cast<double>(std::filesystem::file_size(p)); };
    const double frame_mb = static_cast<double>(width) * frame_height * 4 / 1048576.0;
    std::printf(
        "%ux%u picture: %d frames stitched in %.2f s | finishing %.2f s, libpng defaults %.2f s (%.2fx, goal " "<= 0.5x), size %.2fx | peak memory +%.1f MB (goal < 4 frames + 16 MB = %.1f MB)\n",
        width, saved ? saved->height : 0U, frames, feed, ours, theirs, ours / theirs,
        size(folder.path() / "ours.png") / size(folder.path() / "libpng.png"),
        static_cast<double>(rss_after - rss_before) / 1024.0, 4 * frame_mb + 16);
}

int run() {
    // The finishing run first, before the per-frame runs raise the peak.
    finishing(1920, 1080);
    per_frame(1920, 1080, 60);
    per_frame(3840, 2160, 20);
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
