// The scrolling capture's per-frame work and its finished picture, each figure with its ratio to a
// reference measured in the same run:
// - `analyse_frame` and `append_frame` on frames cut from generated pages (blocks of colour, a
//   photograph, a page of text), in frames per second, against one memcpy + memcmp pass over the same
//   frames (goal: at least 200 frames/s at 1920×1080 on each page,
//   a quarter of the 20 ms polling pass); the frames are handed over as the capture's worker hands
//   them (`append_owned_frame`), and the run is repeated with the spill file in memory and set beside
//   the time the disk alone takes for the same rows, so a throttled page cache shows as such;
// - finishing a 1920 × 32767 picture (spill file to PNG) against libpng at its defaults writing the
//   same rows (goal: at most 0.5×), and the peak memory the whole capture added.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/src/scroll/finish.hpp"
#include "desktop/src/scroll/stitcher.hpp"
#include "desktop/tests/scroll/synthetic_page.hpp"
#include "tests/support/temp_folder.hpp"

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

// Frames/s of `append_owned_frame` over the frames, as the capture's worker hands them over, with the
// spill file in `folder`.
double appended_per_second(std::vector<std::vector<std::uint8_t>> frames, std::uint32_t width,
                           std::uint32_t frame_height, const std::filesystem::path& folder, int& added) {
    auto stitcher = new_stitcher(folder, vx::scroll::kMaxPictureRows);
    added = 0;
    const auto start = Clock::now();
    for (auto& frame : frames) {
        auto status = vx::scroll::append_owned_frame(*stitcher, frame, width, frame_height, std::nullopt);
        if (status && status->kind == vx::scroll::StitchKind::added) ++added;
    }
    return static_cast<double>(frames.size()) / seconds_since(start);
}

// Writing the rows a run adds, alone, to a spill file in `folder`: what the disk's page cache takes.
double rows_written_per_second(const std::filesystem::path& folder, std::size_t frame_rows_bytes, int count) {
    auto strip = vx::scroll::create_strip(folder, 2).value();
    vx::scroll::StripWriter writer(std::move(strip.file));
    const std::vector<std::uint8_t> rows(frame_rows_bytes, 0x5A);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) (void)writer.write(rows);
    (void)writer.flush();
    const double elapsed = seconds_since(start);
    std::filesystem::remove(strip.path);
    return static_cast<double>(count) / elapsed;
}

// The frames of `page` a 1080-row window shows while scrolling to its end, as `cut_frames` scrolls.
int frames_in(const Page& page, std::uint32_t frame_height) {
    int count = 1;
    for (std::uint32_t scroll = 0;; ++count) {
        scroll += 90 + static_cast<std::uint32_t>(count % 3) * 20;
        if (scroll + frame_height > page.height) return count;
    }
}

// The median of three runs: one run of a short page is a few tens of milliseconds, where a neighbour's
// burst of work shows.
template <class Run>
double median_of_three(Run run) {
    double runs[3] = {run(), run(), run()};
    std::sort(std::begin(runs), std::end(runs));
    return runs[1];
}

void per_frame(const char* name, const Page& page, std::uint32_t frame_height, bool with_goal) {
    const std::uint32_t width = page.width;
    const int count = frames_in(page, frame_height);
    const auto frames = cut_frames(page, frame_height, count);
    const double reference = median_of_three([&] { return reference_pass(frames); });

    const double analysed = median_of_three([&] {
        const auto start = Clock::now();
        for (const auto& frame : frames) (void)vx::scroll::analyse_frame(frame, width, frame_height);
        return static_cast<double>(count) / seconds_since(start);
    });

    // The spill file where a capture keeps it (a disk), and in memory when the machine has a tmpfs:
    // the difference is the disk's page cache, which a loaded machine throttles, not the stitcher's work.
    vx::test::TempFolder folder("vx-scroll-bench");
    int added = 0;
    const double on_disk =
        median_of_three([&] { return appended_per_second(frames, width, frame_height, folder.path(), added); });
    std::printf(
        "%s %ux%u  memcpy+memcmp %.0f frames/s | analyse_frame %.0f frames/s (%.2fx) | append_frame %.0f frames/s " "(%.2fx, %d of %d added%s)\n",
        name, width, frame_height, reference, analysed, analysed / reference, on_disk, on_disk / reference, added,
        count - 1,
        !with_goal       ? ""
        : on_disk >= 200 ? "; goal >= 200 frames/s: met"
                         : "; goal >= 200 frames/s: MISSED");
    const std::filesystem::path memory = "/dev/shm";
    std::error_code error;
    if (std::filesystem::is_directory(memory, error)) {
        const std::filesystem::path in_memory = memory / fmt::format("vx-scroll-bench-{}", ::getpid());
        std::filesystem::create_directory(in_memory, error);
        const double spilled_to_memory =
            median_of_three([&] { return appended_per_second(frames, width, frame_height, in_memory, added); });
        std::filesystem::remove_all(in_memory, error);
        // 110 rows a frame on average, as `cut_frames` scrolls.
        const double writes = median_of_three(
            [&] { return rows_written_per_second(folder.path(), std::size_t{width} * 4 * 110, count); });
        std::printf(
            "%s %ux%u  append_frame, spill file in memory %.0f frames/s (%.2fx) | the same rows alone to the " "spill file on disk %.0f frames/s\n",
            name, width, frame_height, spilled_to_memory, spilled_to_memory / reference, writes);
    }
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
    const double added_mb = static_cast<double>(rss_after - rss_before) / 1024.0;
    const double allowed_mb = 4 * frame_mb + 16;
    std::printf(
        "%ux%u picture: %d frames stitched in %.2f s | finishing %.2f s, libpng defaults %.2f s (%.2fx, goal " "<= 0.5x: %s), size %.2fx | peak memory +%.1f MB (goal < 4 frames + 16 MB = %.1f MB: %s)\n",
        width, saved ? saved->height : 0U, frames, feed, ours, theirs, ours / theirs,
        ours <= 0.5 * theirs ? "met" : "MISSED", size(folder.path() / "ours.png") / size(folder.path() / "libpng.png"),
        added_mb, allowed_mb, added_mb < allowed_mb ? "met" : "MISSED");
}

int run() {
    // The finishing run first, before the per-frame runs raise the peak.
    finishing(1920, 1080);
    // Blocks of colour, a photograph and a page of text, each a frame's width and scrolled to its end.
    per_frame("blocks", make_page(1920, 1080 + 60 * 130, 5), 1080, true);
    per_frame("photo", vx::scroll::testing::make_photo_page(1920, 3240, 5), 1080, true);
    per_frame("text", vx::scroll::testing::make_text_page(1920, 3240, 5), 1080, true);
    per_frame("blocks", make_page(3840, 2160 + 20 * 130, 5), 2160, false);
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
