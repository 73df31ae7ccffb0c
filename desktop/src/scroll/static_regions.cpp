// Things that do not scroll with the page (sticky bars, side bars, floating buttons): counted per cell,
// kept out of the new rows by painting, and put right later when the content under them comes into view.
#include <algorithm>
#include <cstring>

#include "desktop/src/scroll/stitcher.hpp"

namespace vx::scroll {

namespace {

// Two groups of static cells this close are one element (a bar whose middle happens to match the page).
constexpr std::int64_t kMergeGapRows = 64;
// This caps the distinct values tallied, not the pixels read. Once 64 values are known, a new
// value is ignored while the known ones keep counting, so the linear search stays short on a noisy
// row.
constexpr std::size_t kMaxSampleColours = 64;
constexpr std::uint8_t kColourSlack = 4;
// This is the allowed difference per byte, and the fourth byte of a pixel is compared like the
// other three. A difference of 6 still passes, 7 does not.
constexpr int kPixelSlack = 6;

// An index past the end reads as "not static", so callers may ask about a row below the mask
// without checking first.
bool is_set(std::span<const std::uint8_t> mask, std::uint64_t index) { return index < mask.size() && mask[index] != 0; }

// The counter stops at 255. Wrapping to 0 would make a cell that has stood still for 256 frames
// look as if it moved.
std::uint8_t bump(std::uint8_t counter) { return counter == 255 ? counter : static_cast<std::uint8_t>(counter + 1); }

bool close_pixels(const std::uint8_t* a, const std::uint8_t* b) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int{a[i]} - int{b[i]}) > kPixelSlack) return false;
    return true;
}

bool close_averages(const FrameFeatures& a, const FrameFeatures& b, std::uint64_t index) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int{a.averages[index * 3 + i]} - int{b.averages[index * 3 + i]}) > kColourSlack) return false;
    return true;
}

// `end` is exclusive: columns 2 to 5 give bits 2, 3 and 4, which is 28. Columns from 32 on have no
// bit, and stopping there also keeps the shift within the width of the type.
std::uint32_t column_bits(std::uint64_t first, std::uint64_t end) {
    std::uint32_t bits = 0;
    for (std::uint64_t c = first; c < end && c < 32; ++c) bits |= 1U << c;
    return bits;
}

// The commonest pixel value of a sample; later first occurrences win ties.
std::uint32_t commonest_colour(const std::uint8_t* pixels, std::uint64_t count) {
    // An empty sample has no tally to take the front of, so it gets a fixed colour here.
    if (count == 0) {
        const std::uint8_t black[4] = {0, 0, 0, 0xFF};
        std::uint32_t value = 0;
        std::memcpy(&value, black, 4);
        return value;
    }
    struct Tally {
        std::uint32_t value;
        std::uint64_t count;
    };
    std::vector<Tally> tallies;
    tallies.reserve(kMaxSampleColours);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, pixels + i * 4, 4);
        auto it = std::find_if(tallies.begin(), tallies.end(), [&](const Tally& t) { return t.value == value; });
        if (it != tallies.end()) {
            ++it->count;
        } else if (tallies.size() < kMaxSampleColours) {
            tallies.push_back({value, 1});
        }
    }
    // Tallies are in order of first occurrence, so walking them forwards with >= lets the later one win.
    const Tally* best = &tallies.front();
    for (const Tally& tally : tallies)
        if (tally.count >= best->count) best = &tally;
    return best->value;
}

// The passes below look at every cell of a frame, while on a scrolling page nearly every cell moved
// with the content and has no run: they skip such cells eight at a time, or a row at once.
std::uint64_t word_at(const std::uint8_t* p) {
    // Copying the bytes avoids an unaligned read through a cast pointer. The caller must make sure
    // that eight bytes are readable at `p`.
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    return word;
}

bool all_zero(const std::uint8_t* p, std::uint64_t n) {
    std::uint64_t any = 0;
    std::uint64_t i = 0;
    for (; i + 8 <= n; i += 8) any |= word_at(p + i);
    for (; i < n; ++i) any |= p[i];
    return any == 0;
}

// Whether every one of `n` cells has flag `a` or flag `b` (flags of 0 or 1).
bool all_either(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t n) {
    // Each byte of this word is 1, so the comparison works only while flags are exactly 0 or 1; a
    // flag stored as 2 would fail it. Zero cells count as a match.
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ULL;
    std::uint64_t i = 0;
    for (; i + 8 <= n; i += 8)
        if ((word_at(a + i) | word_at(b + i)) != kOnes) return false;
    for (; i < n; ++i)
        if ((a[i] | b[i]) == 0) return false;
    return true;
}

// Whether every one of `n` flags is set.
bool all_set(const std::uint8_t* p, std::uint64_t n) { return all_either(p, p, n); }

// A cell is static when its still run reaches `still_runs_from` or its colour run three.
std::vector<std::uint8_t> mask_from_runs(const Stitcher& s, std::uint8_t still_runs_from) {
    // The mask is as long as `still_runs`. Where `colour_runs` is shorter, the last loop judges
    // the remaining cells by their still run alone.
    std::vector<std::uint8_t> mask(s.still_runs.size(), 0);
    const std::size_t both = std::min(mask.size(), s.colour_runs.size());
    for (std::size_t i = 0; i < both; ++i) {
        // Eight cells without any run keep the 0 they were created with. The skip adds 7 because
        // the loop adds the eighth. It is right only for a threshold of at least 1, since a
        // threshold of 0 would make cells without runs static.
        if (i % 8 == 0 && i + 8 <= both && (word_at(&s.still_runs[i]) | word_at(&s.colour_runs[i])) == 0) {
            i += 7;
            continue;
        }
        mask[i] = static_cast<std::uint8_t>((s.still_runs[i] >= still_runs_from) | (s.colour_runs[i] >= 3));
    }
    for (std::size_t i = both; i < mask.size(); ++i) mask[i] = s.still_runs[i] >= still_runs_from ? 1 : 0;
    return mask;
}

}  // namespace

// One still frame is enough here. The counters and the overlap repair use this wider mask to
// decide which cells can't be relied on as moving content.
std::vector<std::uint8_t> static_mask(const Stitcher& s) { return mask_from_runs(s, 1); }

// Painting uses this narrower mask because it overwrites pixels of the new rows: a cell that stood
// still just once is not painted over. A colour run of three counts in both masks.
std::vector<std::uint8_t> strict_mask(const Stitcher& s) { return mask_from_runs(s, 2); }

// `moved` is indexed by the frame's cell and compares it with the reference cell `offset` rows
// lower. With top 5, bottom 40 and offset 10, it has 30 rows: row 5 is compared with reference row
// 15, and rows 0 to 4 stay 0.
CellMatches match_moved_cells(const FrameFeatures& reference, const FrameFeatures& frame,
                              std::vector<std::uint8_t> in_place, std::uint32_t offset, std::uint32_t top,
                              std::uint32_t bottom) {
    CellMatches matches{std::move(in_place), {}, offset};
    // The first test must come first, as `bottom - offset` is unsigned and would wrap. When no
    // rows overlap, `moved` stays empty; the functions below don't index it then, provided they
    // get the same `top` and `bottom`.
    if (bottom <= offset || top >= bottom - offset) return matches;
    const std::uint64_t cols = frame.cols;
    matches.moved.assign((bottom - offset) * cols, 0);
    match_cell_run(frame, top * cols, reference, (std::uint64_t{top} + offset) * cols,
                   std::span(matches.moved).subspan(top * cols));
    return matches;
}

void update_static_counters(Stitcher& s, const FrameFeatures& reference, const FrameFeatures& frame,
                            const CellMatches& matches, std::uint32_t top, std::uint32_t bottom) {
    // The mask is taken before the loop changes any run. Cells look up others `g` rows above and
    // below, so a mask read from the live counters would make the outcome depend on the order of
    // the rows.
    const std::vector<std::uint8_t> before = static_mask(s);
    const std::uint64_t g = matches.offset;
    const std::uint64_t shift = g * frame.cols;
    const std::uint64_t end = std::min<std::uint64_t>({frame.rows(), bottom, reference.rows()});
    const std::uint64_t cols = frame.cols;
    // A row whose cells all moved with the content (or are flat), into cells that were not static, and
    // whose cells have no runs to reset, stays as it is.
    auto moved_cleanly = [&](std::uint64_t o) {
        // The size checks stand before the pointers into the vectors are formed. Rows with `o + g`
        // at or past `bottom` fail here and take the cell-by-cell path.
        const std::uint64_t first = o * cols;
        return o + g < bottom && first + shift + cols <= before.size() && first + cols <= s.still_runs.size() &&
               first + cols <= s.colour_runs.size() && all_zero(&before[first + shift], cols) &&
               all_zero(&s.still_runs[first], cols) && all_zero(&s.colour_runs[first], cols) &&
               all_either(&frame.flat[first], &matches.moved[first], cols);
    };
    for (std::uint64_t o = top; o < end; ++o) {
        if (moved_cleanly(o)) continue;
        for (std::uint64_t c = 0; c < cols; ++c) {
            const std::uint64_t i = frame.index(o, c);
            // A flat cell looks the same moved or still, so it proves nothing and keeps its runs.
            if (frame.flat[i] != 0) continue;
            // Three outcomes: moved, did not move, or no verdict because the place to compare with
            // is static or out of range. With top 0, bottom 40 and g 10, row 35 has no row 45 to
            // look at, so it uses the match stored for row 25, which compared frame row 25 with
            // reference row 35.
            std::optional<bool> moved;
            if (o + g < bottom && !is_set(before, i + shift)) {
                moved = matches.moved[i] != 0;
            } else if (o >= top + g && !is_set(before, i - shift)) {
                moved = matches.moved[i - shift] != 0;  // the reference's row o against the frame's row o - g
            }
            const bool in_place = matches.in_place[i] != 0;
            if (moved) {
                if (i >= s.still_runs.size() || i >= s.colour_runs.size()) continue;
                // One sighting of the cell moving with the content clears both runs, however long
                // they were.
                if (*moved) {
                    s.still_runs[i] = 0;
                    s.colour_runs[i] = 0;
                    continue;
                }
                // A cell that did not move extends its still run only if it also matched in place;
                // otherwise that run ends. The colour run grows when the averages are close and is
                // left alone when they are not, so its three sightings need not be consecutive.
                s.still_runs[i] = in_place ? bump(s.still_runs[i]) : 0;
                if (close_averages(frame, reference, i)) s.colour_runs[i] = bump(s.colour_runs[i]);
                continue;
            }
            // Without a verdict, a still run can go on or end but can't begin, so a cell doesn't
            // become static merely because there was nothing to compare it with.
            if (i < s.still_runs.size() && s.still_runs[i] != 0) s.still_runs[i] = in_place ? bump(s.still_runs[i]) : 0;
        }
    }
}

// Flood-fills touching set cells into bounding boxes, then merges boxes that are close in the same
// columns. Set cells must hold exactly 1, as the search looks for that byte. In a box, `row_last`
// is inclusive and `col_end` exclusive, and the boxes come in no fixed order.
std::vector<StaticRect> find_static_rects(std::span<const std::uint8_t> mask, std::uint64_t cell_count,
                                          std::uint64_t cols) {
    std::vector<StaticRect> rects;
    if (cols == 0) return rects;
    const std::uint64_t grid_rows = cell_count / cols;
    // An incomplete last row is dropped, and a mask shorter than the grid limits the scan.
    const std::uint64_t cells = std::min<std::uint64_t>(grid_rows * cols, mask.size());
    std::vector<std::uint8_t> visited(cells, 0);
    std::vector<std::uint64_t> stack;
    for (std::uint64_t start = 0; start < cells; ++start) {
        // Most masks are nearly empty: jump to the next set cell.
        const void* next_set = std::memchr(mask.data() + start, 1, cells - start);
        if (next_set == nullptr) break;
        start = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(next_set) - mask.data());
        if (visited[start] != 0) continue;
        visited[start] = 1;
        stack.assign(1, start);
        StaticRect rect{start / cols, start / cols, start % cols, start % cols + 1};
        // An explicit stack: a side bar the height of a 4K frame is tens of thousands of cells deep.
        while (!stack.empty()) {
            const std::uint64_t cell = stack.back();
            stack.pop_back();
            const std::uint64_t row = cell / cols, col = cell % cols;
            rect.row_first = std::min(rect.row_first, row);
            rect.row_last = std::max(rect.row_last, row);
            rect.col_first = std::min(rect.col_first, col);
            rect.col_end = std::max(rect.col_end, col + 1);
            // Diagonal neighbours count as touching. The coordinates are signed so that row 0
            // minus one is -1 and gets rejected instead of wrapping.
            for (std::int64_t dr = -1; dr <= 1; ++dr)
                for (std::int64_t dc = -1; dc <= 1; ++dc) {
                    const std::int64_t r = static_cast<std::int64_t>(row) + dr;
                    const std::int64_t c = static_cast<std::int64_t>(col) + dc;
                    if (r < 0 || c < 0 || r >= static_cast<std::int64_t>(grid_rows) ||
                        c >= static_cast<std::int64_t>(cols))
                        continue;
                    const auto next = static_cast<std::uint64_t>(r) * cols + static_cast<std::uint64_t>(c);
                    if (next >= cells || mask[next] == 0 || visited[next] != 0) continue;
                    // Marking a cell when it is pushed, not when it is popped, puts it on the
                    // stack at most once.
                    visited[next] = 1;
                    stack.push_back(next);
                }
        }
        rects.push_back(rect);
    }

    // Boxes must share a column, and the gap is the difference between the facing rows. Rows 0 to
    // 3 and a box starting at row 67 give 64 and merge; starting at row 68 they stay apart.
    // Overlapping boxes have gap 0.
    auto mergeable = [](const StaticRect& j, const StaticRect& k) {
        if (!(j.col_first < k.col_end && k.col_first < j.col_end)) return false;
        const auto jf = static_cast<std::int64_t>(j.row_first), jl = static_cast<std::int64_t>(j.row_last);
        const auto kf = static_cast<std::int64_t>(k.row_first), kl = static_cast<std::int64_t>(k.row_last);
        return std::max<std::int64_t>({0, kf - jl, jf - kl}) <= kMergeGapRows;
    };
    // A merged box may now reach one that was rejected earlier, so the search starts over after
    // each merge and ends with a pass that finds none.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t j = 0; j < rects.size() && !merged; ++j)
            for (std::size_t k = j + 1; k < rects.size() && !merged; ++k) {
                if (!mergeable(rects[j], rects[k])) continue;
                rects[j] = {
                    std::min(rects[j].row_first, rects[k].row_first), std::max(rects[j].row_last, rects[k].row_last),
                    std::min(rects[j].col_first, rects[k].col_first), std::max(rects[j].col_end, rects[k].col_end)};
                rects[k] = rects.back();
                rects.pop_back();
                merged = true;
            }
    }
    return rects;
}

// `rows` holds the new rows, the first being frame row `first`, and is painted in place. The
// returned indexes count from the start of `rows`, not from the top of the frame.
std::vector<PaintedRow> paint_static_regions(const Stitcher& s, std::span<std::uint8_t> rows, std::uint64_t first) {
    const std::uint64_t b = std::uint64_t{s.frame_width} * 4;
    const std::uint64_t n = rows.size() / std::max<std::uint64_t>(b, 1);
    // `last_row` must be one full row, because it is the colour sample for an element that has no
    // row above it within `rows`.
    if (n == 0 || s.last_row.size() != b) return {};
    const CellGrid grid = cell_grid(s.frame_width);
    const std::vector<std::uint8_t> mask = strict_mask(s);
    std::vector<std::uint32_t> bits(n, 0);
    for (const StaticRect& rect : find_static_rects(mask, mask.size(), grid.cols)) {
        // The element is clipped to the new rows. With first 100 and 20 rows, an element on rows
        // 110 to 130 is painted on 110 to 119, and its colour comes from row 109.
        const std::uint64_t y0 = std::max(rect.row_first, first);
        const std::uint64_t y1 = std::min(rect.row_last, first + n - 1);
        if (y1 < y0) continue;
        const std::uint64_t x0 = rect.col_first * grid.cell_width;
        const std::uint64_t x1 = std::min<std::uint64_t>(s.frame_width, rect.col_end * grid.cell_width);
        const std::uint64_t count = x1 > x0 ? x1 - x0 : 0;
        // The row just above the element, so the fill continues whatever background it sits on.
        const std::uint8_t* sample = first < rect.row_first ? rows.data() + (rect.row_first - first - 1) * b + x0 * 4
                                                            : s.last_row.data() + x0 * 4;
        const std::uint32_t colour = commonest_colour(sample, count);
        const std::uint32_t cell_bits = column_bits(rect.col_first, rect.col_end);
        for (std::uint64_t y = y0; y <= y1; ++y) {
            std::uint8_t* row = rows.data() + (y - first) * b;
            for (std::uint64_t x = x0; x < x1; ++x) std::memcpy(row + x * 4, &colour, 4);
            // Bits are added, not assigned, because two elements side by side can share a row.
            bits[y - first] |= cell_bits;
        }
    }
    std::vector<PaintedRow> painted;
    for (std::uint64_t i = 0; i < n; ++i)
        if (bits[i] != 0) painted.push_back({i, bits[i]});
    return painted;
}

// Compares each overlapping row of the frame with the picture row it belongs to, and rewrites
// cells where something static had been copied in. `row_marks` remembers cells that are still
// doubtful, so a later frame can settle them.
Result<void> repair_overlap(Stitcher& s, const ReferenceFrame& reference, const FrameFeatures& frame,
                            std::span<const std::uint8_t> frame_pixels, const CellMatches& matches, std::uint32_t top,
                            std::uint32_t bottom) {
    const FrameFeatures& ref = reference.features;
    const std::uint64_t g = matches.offset;
    const std::vector<std::uint8_t> mask = static_mask(s);
    // `filled` covers the whole bounding box of each element, including cells inside it that are
    // not static themselves. `mask` stays per cell, and the decisions below need both.
    std::vector<std::uint8_t> filled(mask.size(), 0);
    for (const StaticRect& rect : find_static_rects(mask, mask.size(), frame.cols))
        for (std::uint64_t r = rect.row_first; r <= rect.row_last; ++r)
            for (std::uint64_t c = rect.col_first; c < rect.col_end; ++c)
                if (r * frame.cols + c < filled.size()) filled[r * frame.cols + c] = 1;

    const std::uint64_t b = std::uint64_t{s.frame_width} * 4;
    auto n_pixel = [&](std::uint64_t r, std::uint64_t x) { return frame_pixels.data() + r * b + x * 4; };
    auto r_pixel = [&](std::uint64_t r, std::uint64_t x) { return reference.pixels.data() + r * b + x * 4; };

    // A row with no marks whose cells all moved with the content, where nothing is static (the margin's
    // cells that stayed put and are not flat count as static), has nothing to repair.
    const std::uint64_t cols = frame.cols;
    auto moved_cleanly = [&](std::uint64_t r, std::uint32_t marks) {
        const std::uint64_t first = r * cols, dest = (r + g) * cols;
        if (marks != 0 || dest + cols > mask.size() || !all_zero(&mask[first], cols) || !all_zero(&mask[dest], cols) ||
            !all_set(&matches.moved[first], cols))
            return false;
        // Margin cells are checked by hand because they may have stayed put without having a run
        // in the mask.
        for (std::uint64_t c = frame.usable_cols; c < cols; ++c)
            if (matches.in_place[first + c] != 0 && frame.flat[first + c] == 0) return false;
        return true;
    };

    std::vector<RepairSpan> spans;
    for (std::uint64_t r = top; r + g < bottom; ++r) {
        // Frame row `bottom - 1` maps to the picture's last row, so `height` must already include
        // the rows this frame added. With height 2000 and bottom 800, row 650 maps to 1850. Rows
        // that would fall above the picture are skipped before the unsigned subtraction.
        if (std::uint64_t{s.height} + r < bottom) continue;
        const std::uint64_t s_row = s.height + r - bottom;
        if (s_row >= s.row_marks.size()) continue;
        auto& marks = s.row_marks[s_row];
        if (moved_cleanly(r, marks)) continue;
        for (std::uint64_t c = 0; c < frame.cols; ++c) {
            const std::uint64_t x0 = c * frame.cell_width;
            const std::uint64_t x1 = std::min<std::uint64_t>(s.frame_width, (c + 1) * frame.cell_width);
            const std::uint32_t bit = c < 32 ? 1U << c : 0;
            const bool same = matches.in_place[frame.index(r, c)] != 0;
            const bool follow = matches.moved[frame.index(r, c)] != 0;
            const bool rect = is_set(filled, frame.index(r, c));
            const bool margin = c >= frame.usable_cols;
            // `dest` asks whether the screen `g` rows lower, where this content was in the
            // reference, looks unchanged.
            const bool dest = matches.in_place[frame.index(r + g, c)] != 0;
            bool is_static = is_set(mask, frame.index(r, c)) || is_set(mask, frame.index(r + g, c));
            if (!is_static) is_static = margin && same && !frame.is_flat(r, c);
            const bool dest_flat = ref.is_flat(r + g, c);
            const RepairSpan whole{r, static_cast<std::uint32_t>(s_row), x0, x1};

            // Content that followed the scroll is clean unless something static is involved.
            // Content that matches neither place, while the screen at its old place did not
            // change, was hidden there: with g 100, what a bar at row 750 covered now shows at row
            // 650, so the cell is rewritten. Anything else stays doubtful.
            enum class Act { clear, rewrite, mark } act = Act::mark;
            if (follow) {
                act = !is_static || (!rect && frame.is_flat(r, c) && dest_flat) ? Act::clear : Act::mark;
            } else if (!same && !rect && dest) {
                act = margin && dest_flat ? Act::mark : Act::rewrite;
            }

            if (act == Act::clear) {
                // Only a cell marked earlier needs new pixels; an unmarked one already holds this
                // content.
                if ((marks & bit) != 0) {
                    marks &= ~bit;
                    spans.push_back(whole);
                }
                continue;
            }
            if (act == Act::rewrite) {
                marks &= ~bit;
                spans.push_back(whole);
                continue;
            }
            // The cell is marked first, and the mark comes off only if the pixel check below can
            // account for the whole cell. Inside an element's box no pixel repair is tried.
            marks |= bit;
            if (rect) continue;
            // A pixel is repairable when it neither moved with the content nor stayed put, while the
            // screen under the destination did not change: something static was copied into the picture.
            auto repairable = [&](std::uint64_t x) {
                if (margin && dest_flat) return false;
                const std::uint8_t* n = n_pixel(r, x);
                if (close_pixels(n, r_pixel(r + g, x)) || close_pixels(n, r_pixel(r, x))) return false;
                return close_pixels(r_pixel(r + g, x), n_pixel(r + g, x));
            };
            bool any = false, all = true;
            for (std::uint64_t x = x0; x < x1; ++x) {
                const bool ok = repairable(x);
                any = any || ok;
                // A pixel also passes if it already equals the reference at its old place. If all
                // pass, rewriting the whole cell is correct and the mark can go.
                all = all && (ok || close_pixels(n_pixel(r, x), r_pixel(r + g, x)));
            }
            if (!any) continue;
            if (all) {
                marks &= ~bit;
                spans.push_back(whole);
                continue;
            }
            // In a partly repairable cell only the runs of repairable pixels are written, each
            // with an exclusive end, and the mark stays for a later frame.
            for (std::uint64_t x = x0; x < x1;) {
                if (!repairable(x)) {
                    ++x;
                    continue;
                }
                std::uint64_t end = x + 1;
                while (end < x1 && repairable(end)) ++end;
                spans.push_back({r, static_cast<std::uint32_t>(s_row), x, end});
                x = end;
            }
        }
    }
    if (spans.empty()) return {};
    // All spans go out in one call, ordered by row and then by column, and its failure is passed
    // to the caller.
    return patch_rows(s, frame_pixels, spans);
}

}  // namespace vx::scroll
