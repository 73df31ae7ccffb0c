/*
 * Shrinks stitched rows into a small picture and hands it out in pieces to a polling reader.
 * Appended rows are sampled at a fixed, possibly fractional step whose position carries over from
 * one call to the next, while the tail is sampled from the same position without advancing it.
 * Later changes to a stitched row are patched in and remembered until the next answer, which then
 * starts early enough to resend them. The functions that take a slot hold its mutex throughout.
 */
#include "desktop/src/scroll/preview.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::scroll {

namespace {

constexpr std::uint32_t kMostPreviewWidth = 300;
constexpr double kMostPreviewRows = 4096;

// NaN and negative values give 0, and values too large are capped, because casting them directly
// would be undefined.
std::uint32_t floor_u32(double v) {
    if (!(v > 0)) return 0;
    const double f = std::floor(v);
    return f >= std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(f);
}

// The stitched columns preview column `t` averages.
std::pair<std::uint64_t, std::uint64_t> column_span(const ScrollPreview& p, std::uint32_t t) {
    // At 750 source columns the scale is 2.5, so columns 0, 1 and 2 average 0–2, 2–5 and 5–7, ends
    // excluded. A span holds at least one column, which keeps the division in `average_into` away
    // from zero.
    const auto x0 = static_cast<std::uint64_t>(std::floor(t * p.x_scale));
    auto x1 = static_cast<std::uint64_t>(std::floor((t + 1) * p.x_scale));
    x1 = std::min<std::uint64_t>(std::max(x1, x0 + 1), p.source_width);
    return {x0, x1};
}

void average_into(const std::uint8_t* pixels, std::uint64_t count, std::uint8_t* out) {
    std::uint32_t sum[4] = {};
    for (std::uint64_t i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c) sum[c] += pixels[i * 4 + c];
    for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(sum[c] / count);
}

void ensure(PreviewSlot& slot, std::uint32_t width, std::uint32_t limit) {
    // A new width starts an empty preview, dropping the committed rows. The width is raised to 1
    // as in `make_preview`, or a width of 0 would never match. The caller holds the lock.
    if (!slot.preview || slot.preview->source_width != std::max(width, 1U)) slot.preview = make_preview(width, limit);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

ScrollPreview make_preview(std::uint32_t source_width, std::uint32_t limit) {
    ScrollPreview p;
    p.source_width = std::max(source_width, 1U);
    p.width = std::min(p.source_width, kMostPreviewWidth);
    p.x_scale = static_cast<double>(p.source_width) / p.width;
    // A limit of 20480 rows asks for a step of 5, which wins over a scale of 2.5. The step is
    // never below 1, so no stitched row is sampled twice.
    p.y_step = std::max(std::max(limit, 1U) / kMostPreviewRows, p.x_scale);
    return p;
}

Downscaled downscale_rows(const ScrollPreview& p, std::span<const std::uint8_t> bytes, std::uint32_t count,
                          std::uint32_t base, double pos) {
    Downscaled out{{}, pos};
    const std::uint64_t row_bytes = std::uint64_t{p.source_width} * 4;
    while (out.pos < static_cast<double>(base) + count) {
        // Rows are picked, not averaged. With a step of 2.5, four rows from base 0 give rows 0 and
        // 2 and leave the position at 5; the next four, from base 4, give rows 5 and 7.
        const std::uint32_t r = floor_u32(out.pos);
        const std::uint64_t local = r >= base ? r - base : 0;
        if ((local + 1) * row_bytes > bytes.size()) break;
        const std::uint8_t* row = bytes.data() + local * row_bytes;
        const std::size_t at = out.rows.size();
        out.rows.resize(at + std::size_t{p.width} * 4);
        for (std::uint32_t t = 0; t < p.width; ++t) {
            const auto [x0, x1] = column_span(p, t);
            average_into(row + x0 * 4, x1 - x0, out.rows.data() + at + std::size_t{t} * 4);
        }
        out.pos += p.y_step;
    }
    return out;
}

void append_preview_rows(PreviewSlot& slot, std::uint32_t limit, std::uint32_t width,
                         std::span<const std::uint8_t> bytes, std::uint32_t count) {
    std::lock_guard lock(slot.mutex);
    ensure(slot, width, limit);
    auto& p = *slot.preview;
    // The base is the row count before this batch, so `source_rows` may grow only afterwards.
    auto made = downscale_rows(p, bytes, count, p.source_rows, p.next_row_pos);
    p.rows.insert(p.rows.end(), made.rows.begin(), made.rows.end());
    p.source_rows += count;
    p.next_row_pos = made.pos;
}

void set_preview_tail(PreviewSlot& slot, std::uint32_t limit, std::uint32_t width, std::span<const std::uint8_t> bytes,
                      std::uint32_t count) {
    std::lock_guard lock(slot.mutex);
    ensure(slot, width, limit);
    auto& p = *slot.preview;
    // The new position is thrown away: these rows are provisional, and the next committed rows
    // must be sampled from the same place.
    p.tail = downscale_rows(p, bytes, count, p.source_rows, p.next_row_pos).rows;
    p.tail_source_rows = count;
}

void patch_preview_row(PreviewSlot& slot, std::uint32_t row, std::uint32_t first_x, std::span<const std::uint8_t> run) {
    std::lock_guard lock(slot.mutex);
    if (!slot.preview || row >= slot.preview->source_rows) return;
    auto& p = *slot.preview;
    // Finds the preview row that sampled this stitched row, if there is one. With a step of 2.5,
    // row 5 gives 2, and 2 leads back to 5; row 3 also gives 2, does not lead back, and is
    // ignored.
    const double e_real = std::ceil(row / p.y_step);
    if (e_real > std::numeric_limits<std::uint32_t>::max()) return;
    const auto e = static_cast<std::uint32_t>(e_real);
    const std::uint64_t committed = p.rows.size() / (std::uint64_t{p.width} * 4);
    if (floor_u32(p.y_step * e) != row || e >= committed) return;
    p.first_changed_row = p.changed ? std::min(p.first_changed_row, e) : e;
    p.changed = true;
    const std::uint64_t run_end = std::uint64_t{first_x} + run.size() / 4;
    for (std::uint32_t t = 0; t < p.width; ++t) {
        const auto [x0, x1] = column_span(p, t);
        // A column that the run covers only in part keeps its old average, as its other pixels are
        // not at hand.
        if (x0 < first_x || x1 > run_end) continue;
        average_into(run.data() + (x0 - first_x) * 4, x1 - x0, p.rows.data() + (std::uint64_t{e} * p.width + t) * 4);
    }
}

std::vector<std::uint8_t> preview_answer(PreviewSlot& slot, std::uint32_t from) {
    std::lock_guard lock(slot.mutex);
    if (!slot.preview) return {};
    auto& p = *slot.preview;
    const std::size_t row_bytes = std::size_t{p.width} * 4;
    const auto committed = static_cast<std::uint32_t>(p.rows.size() / row_bytes);
    const auto tail_rows = static_cast<std::uint32_t>(p.tail.size() / row_bytes);
    // A reader that has 40 rows gets everything from row 12 if row 12 was patched. The mark is
    // cleared at once, so only one answer carries the correction.
    std::uint32_t start = p.changed ? std::min(p.first_changed_row, from) : from;
    p.changed = false;
    // A reader may ask beyond the end, for instance after a new width emptied the preview.
    start = std::min(start, committed);
    std::vector<std::uint8_t> out;
    out.reserve(24 + (std::size_t{committed - start} + tail_rows) * row_bytes);
    put_u32(out, p.width);
    put_u32(out, start);
    put_u32(out, committed);
    put_u32(out, tail_rows);
    put_u32(out, p.source_rows + p.tail_source_rows);
    put_u32(out, p.source_width);
    out.insert(out.end(), p.rows.begin() + static_cast<std::ptrdiff_t>(std::size_t{start} * row_bytes), p.rows.end());
    out.insert(out.end(), p.tail.begin(), p.tail.end());
    return out;
}

}  // namespace vx::scroll
