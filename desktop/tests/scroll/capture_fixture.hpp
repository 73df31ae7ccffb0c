/*
 * Feeds frames to a stitcher and decodes the PNG written from it, so tests can compare pixels. A
 * test constructs a Capture, calls add for its frames in order and then finish; a successful
 * finish gives up the stitcher, so add must not follow it.
 */
#pragma once
// A stitcher over a spill file in a folder of the test's own, and the finished picture read back.
#include <png.h>

#include <filesystem>
#include <memory>

#include "desktop/src/scroll/finish.hpp"
#include "desktop/src/scroll/stitcher.hpp"
#include "desktop/tests/scroll/synthetic_page.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::scroll::testing {

struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

inline Decoded read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
    // The format is set between the two calls because PNG_IMAGE_SIZE depends on it: four bytes a
    // pixel here. A failure at either call yields an empty Decoded of width 0.
    image.format = PNG_FORMAT_RGBA;
    Decoded out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) return {};
    return out;
}

struct Capture {
    // Declared before the stitcher so that it is destroyed after it, since the strip file lies
    // inside.
    vx::test::TempFolder folder{"vx-scroll"};
    std::unique_ptr<Stitcher> stitcher;

    explicit Capture(std::uint32_t limit = kMaxPictureRows, PreviewSink sink = {}) {
        StripFile strip = create_strip(folder.path(), 1).value();
        stitcher = std::make_unique<Stitcher>(strip.path, StripWriter(std::move(strip.file)), std::move(sink), limit);
        stitcher->keep_notes = true;
    }

    StitchStatus add(const std::vector<std::uint8_t>& frame, std::uint32_t width,
                     std::optional<std::uint32_t> hint = std::nullopt) {
        // The height follows from the byte count: 800 bytes at width 10 are 20 rows. The width
        // must not be 0.
        const auto height = static_cast<std::uint32_t>(frame.size() / (std::size_t{width} * 4));
        return append_frame(*stitcher, frame, width, height, hint).value();
    }

    Decoded finish() {
        const auto destination = folder.path() / "page.png";
        if (!write_stitched_picture(*stitcher, destination)) return {};
        stitcher.reset();
        return read_png(destination);
    }
};

// Rows [from, to) of a page, then extra rows appended.
inline std::vector<std::uint8_t> rows_of(const Page& page, std::uint32_t from, std::uint32_t to) {
    return {page.row(from), page.row(to)};
}

}  // namespace vx::scroll::testing
