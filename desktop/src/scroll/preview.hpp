#pragma once
// The live preview: a copy of the stitched picture at most 300 pixels wide and about 4096 rows high,
// with committed rows (from stitched rows) and a provisional tail (the latest frame below the picture).
// The preview page polls it with `scroll_preview`, which hands over only what the page lacks.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vx::scroll {

struct ScrollPreview {
    std::vector<std::uint8_t> rows;  // committed, `width` × 4 bytes each
    std::vector<std::uint8_t> tail;
    bool changed = false;
    std::uint32_t first_changed_row = 0;
    double x_scale = 1;
    double y_step = 1;
    double next_row_pos = 0;
    std::uint32_t source_width = 1;
    std::uint32_t width = 1;
    std::uint32_t source_rows = 0;
    std::uint32_t tail_source_rows = 0;
};

// The preview and its lock; lives in the capture's shared record.
struct PreviewSlot {
    std::mutex mutex;
    std::optional<ScrollPreview> preview;  // under mutex
};

// A fresh preview for stitched rows `source_width` wide under a height limit.
ScrollPreview make_preview(std::uint32_t source_width, std::uint32_t limit);

// Preview rows sampled from stitched rows whose first is stitched row `base`, starting at `pos`;
// stops at an incomplete row. Answers the rows and the position it stopped at.
struct Downscaled {
    std::vector<std::uint8_t> rows;
    double pos = 0;
};
Downscaled downscale_rows(const ScrollPreview& geometry, std::span<const std::uint8_t> bytes, std::uint32_t count,
                          std::uint32_t base, double pos);

void append_preview_rows(PreviewSlot& slot, std::uint32_t limit, std::uint32_t width,
                         std::span<const std::uint8_t> bytes, std::uint32_t count);
void patch_preview_row(PreviewSlot& slot, std::uint32_t row, std::uint32_t first_x, std::span<const std::uint8_t> run);
void set_preview_tail(PreviewSlot& slot, std::uint32_t limit, std::uint32_t width, std::span<const std::uint8_t> bytes,
                      std::uint32_t count);

// The answer of `scroll_preview`: a 24-byte header (width, start, committed rows, tail rows, source
// height, source width; little-endian) and the rows; empty before there is a preview.
std::vector<std::uint8_t> preview_answer(PreviewSlot& slot, std::uint32_t from);

}  // namespace vx::scroll
