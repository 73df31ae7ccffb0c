#include "desktop/src/subject/refine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "common/fd/unique_fd.hpp"
#include "platform/image/image.hpp"

namespace vx::subject {
namespace {

constexpr std::uint32_t kCells = 256;
constexpr std::uint32_t kMinRun = 12;
using Grid = std::vector<std::uint8_t>;  // kCells x kCells, row by row

std::uint8_t nearest_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The same for a weighted mean of bytes, which lies in 0..255 (a rounding error above 255 stays
// below 255.5): truncation and the exact remainder round half away from zero without a library call
// or a clamp, so the loop around it runs several pixels at a time.
std::uint8_t nearest_byte_of_mean(float v) {
    const auto whole = static_cast<std::int32_t>(v);
    return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

constexpr std::size_t kBlock = 16;

// across[x] = left[x] * keep[x] + right[x] * take[x]: one row of the horizontal pass.
void blend_row(const float* __restrict left, const float* __restrict right, const float* __restrict keep,
               const float* __restrict take, float* __restrict across, std::size_t count) {
    std::size_t x = 0;
    for (; x + kBlock <= count; x += kBlock)
        for (std::size_t i = 0; i < kBlock; ++i) across[x + i] = left[x + i] * keep[x + i] + right[x + i] * take[x + i];
    for (; x < count; ++x) across[x] = left[x] * keep[x] + right[x] * take[x];
}

// target[x] = the byte nearest top[x] * keep + bottom[x] * take: one row of the vertical pass.
void finish_row(const float* __restrict top, const float* __restrict bottom, float keep, float take,
                std::uint8_t* __restrict target, std::size_t count) {
    std::size_t x = 0;
    for (; x + kBlock <= count; x += kBlock)
        for (std::size_t i = 0; i < kBlock; ++i)
            target[x + i] = nearest_byte_of_mean(top[x + i] * keep + bottom[x + i] * take);
    for (; x < count; ++x) target[x] = nearest_byte_of_mean(top[x] * keep + bottom[x] * take);
}

// Where a source row stops being its first byte from the left, and its last byte from the right.
struct RowEdges {
    std::uint8_t left, right;
    std::uint64_t first_other;  // the first column not `left`; the width when there is none
    std::uint64_t end_other;    // one past the last column not `right`; 0 when there is none
};

std::vector<RowEdges> source_edges(const std::uint8_t* data, std::uint64_t w, std::uint64_t h) {
    std::vector<RowEdges> edges(h);
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint8_t* row = data + y * w;
        RowEdges& e = edges[y];
        e.left = row[0];
        e.right = row[w - 1];
        e.first_other =
            static_cast<std::uint64_t>(std::find_if(row, row + w, [&](std::uint8_t b) { return b != e.left; }) - row);
        std::uint64_t end = w;
        while (end > 0 && row[end - 1] == e.right) --end;
        e.end_other = end;
    }
    return edges;
}

// Cell i of a side `length` pixels long covers [first, end): never empty, never past the side.
std::pair<std::uint64_t, std::uint64_t> cell_span(std::uint64_t length, std::uint64_t i) {
    const std::uint64_t first = length * i / kCells;
    const std::uint64_t end = std::min(length, std::max(length * (i + 1) / kCells, first + 1));
    return {first, end};
}

Grid subject_cells(const Mask& mask) {
    Grid cells(std::size_t{kCells} * kCells, 0);
    const std::uint64_t w = mask.width;
    const std::uint64_t h = mask.height;
    if (w == 0 || h == 0 || mask.data.size() < w * h) return cells;
    for (std::uint32_t r = 0; r < kCells; ++r) {
        const auto [y0, y1] = cell_span(h, r);
        for (std::uint32_t c = 0; c < kCells; ++c) {
            const auto [x0, x1] = cell_span(w, c);
            std::uint64_t sum = 0;
            for (std::uint64_t y = y0; y < y1; ++y)
                for (std::uint64_t x = x0; x < x1; ++x) sum += mask.data[y * w + x];
            const std::uint64_t count = (y1 - y0) * (x1 - x0);
            cells[std::size_t{r} * kCells + c] = 2 * sum >= 255 * count ? 1 : 0;
        }
    }
    return cells;
}

bool at(const Grid& grid, std::uint32_t r, std::uint32_t c) { return grid[std::size_t{r} * kCells + c] != 0; }

Grid boundary_cells(const Grid& cells) {
    Grid boundary(cells.size(), 0);
    for (std::uint32_t r = 0; r < kCells; ++r) {
        for (std::uint32_t c = 0; c < kCells; ++c) {
            if (!at(cells, r, c)) continue;
            const bool open = (c > 0 && !at(cells, r, c - 1)) || (c + 1 < kCells && !at(cells, r, c + 1)) ||
                              (r > 0 && !at(cells, r - 1, c)) || (r + 1 < kCells && !at(cells, r + 1, c));
            boundary[std::size_t{r} * kCells + c] = open ? 1 : 0;
        }
    }
    return boundary;
}

// Marks every run of at least kMinRun boundary cells along one line; `index(line, step)` is the
// grid position of a line's step-th cell.
template <class Index>
void mark_runs(const Grid& boundary, Grid& marked, Index index) {
    for (std::uint32_t line = 0; line < kCells; ++line) {
        std::uint32_t step = 0;
        while (step < kCells) {
            if (!boundary[index(line, step)]) {
                ++step;
                continue;
            }
            std::uint32_t end = step;
            while (end < kCells && boundary[index(line, end)]) ++end;
            if (end - step >= kMinRun)
                for (std::uint32_t i = step; i < end; ++i) marked[index(line, i)] = 1;
            step = end;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> quantize_mask(std::span<const float> values) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(values.size());
    for (const float x : values) {
        const float clamped = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
        bytes.push_back(nearest_byte(clamped * 255.0f));
    }
    return bytes;
}

Judgement threshold_mask(const Mask& mask) {
    const Grid cells = subject_cells(mask);
    std::size_t subject = 0;
    for (const auto cell : cells) subject += cell;
    Judgement judgement{.cover = static_cast<float>(subject) / static_cast<float>(cells.size()), .straight = 1.0f};
    const Grid boundary = boundary_cells(cells);
    std::size_t k = 0;
    for (const auto cell : boundary) k += cell;
    if (k == 0) return judgement;
    Grid marked(cells.size(), 0);
    mark_runs(boundary, marked, [](std::uint32_t row, std::uint32_t col) { return std::size_t{row} * kCells + col; });
    mark_runs(boundary, marked, [](std::uint32_t col, std::uint32_t row) { return std::size_t{row} * kCells + col; });
    std::size_t straight = 0;
    for (const auto cell : marked) straight += cell;
    judgement.straight = static_cast<float>(straight) / static_cast<float>(k);
    return judgement;
}

bool holds_subject(const Judgement& judgement) { return judgement.cover >= 0.01f && judgement.straight < 0.4f; }

Mask resize_mask(const Mask& mask, std::uint32_t width, std::uint32_t height) {
    Mask out{.data = {}, .width = width, .height = height};
    const std::uint64_t w = mask.width;
    const std::uint64_t h = mask.height;
    if (w == width && h == height) {
        out.data = mask.data;
        return out;
    }
    out.data.assign(std::size_t{width} * height, 0);
    if (w == 0 || h == 0 || mask.data.size() < w * h) return out;

    struct Tap {
        std::uint32_t first, second;
        float weight;  // of the second
    };
    const auto taps = [](std::uint32_t target, std::uint64_t source) {
        std::vector<Tap> row(target);
        for (std::uint32_t i = 0; i < target; ++i) {
            const float s = std::clamp(
                (static_cast<float>(i) + 0.5f) * static_cast<float>(source) / static_cast<float>(target) - 0.5f, 0.0f,
                static_cast<float>(source - 1));
            const auto first = static_cast<std::uint32_t>(std::floor(s));
            const auto second = static_cast<std::uint32_t>(std::min<std::uint64_t>(first + 1, source - 1));
            row[i] = {first, second, s - static_cast<float>(first)};
        }
        return row;
    };
    const auto columns = taps(width, w);
    const auto rows = taps(height, h);
    // The column taps as separate arrays keep the passes to loads. Each pass runs in blocks of a fixed
    // length: at -O2 the compiler vectorises only loops whose vector code replaces the whole scalar
    // loop, so a block is done in vector registers and only the last few pixels of a row go one by one.
    std::vector<std::uint32_t> firsts(width);
    std::vector<std::uint32_t> seconds(width);
    std::vector<float> keeps(width);
    std::vector<float> takes(width);
    for (std::uint32_t x = 0; x < width; ++x) {
        firsts[x] = columns[x].first;
        seconds[x] = columns[x].second;
        keeps[x] = 1 - columns[x].weight;
        takes[x] = columns[x].weight;
    }

    // A mask is mostly long runs of one byte (0 around the subject). Where all four taps of a target
    // pixel hold the same byte c, the blend lands within a few float steps of c, so its nearest byte is
    // c: such pixels are set without blending. What is left of a row is the span between its plain
    // left and right ends.
    const auto edges = source_edges(mask.data.data(), w, h);
    const auto plain_span = [&](std::uint32_t upper, std::uint32_t lower) {
        const RowEdges& a = edges[upper];
        const RowEdges& b = edges[lower];
        // Source columns [0, left) hold a.left in both rows; [right, w) hold a.right in both.
        const std::uint64_t left = a.left == b.left ? std::min(a.first_other, b.first_other) : 0;
        const std::uint64_t right = a.right == b.right ? std::max(a.end_other, b.end_other) : w;
        // Targets whose second tap lies left of `left`, and those whose first tap lies at or right of `right`.
        const auto from = static_cast<std::uint32_t>(
            std::partition_point(seconds.begin(), seconds.end(), [&](std::uint32_t s) { return s < left; }) -
            seconds.begin());
        const auto to = static_cast<std::uint32_t>(
            std::partition_point(firsts.begin(), firsts.end(), [&](std::uint32_t f) { return f < right; }) -
            firsts.begin());
        return std::tuple{from, std::max(from, to), a.left, a.right};
    };

    // A source row blended across, kept while the target rows that read it pass: these are the "top"
    // and "bottom" values of every target pixel below, in the same operations. A slot holds the values
    // of the target columns [from, to) only, widened as later rows need more.
    struct Across {
        std::uint32_t source = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        std::vector<float> values;
    };
    std::array<Across, 2> slots{Across{.values = std::vector<float>(width)},
                                Across{.values = std::vector<float>(width)}};
    const auto find = [&](std::uint32_t source) -> Across* {
        for (auto& slot : slots)
            if (slot.source == source) return &slot;
        return nullptr;
    };
    const auto other = [&](const Across* not_this) -> Across& {
        return not_this == slots.data() ? slots[1] : slots[0];
    };
    std::vector<float> lefts(width);
    std::vector<float> rights(width);
    const auto blend = [&](Across& slot, std::uint32_t from, std::uint32_t to) {
        const std::uint8_t* row = mask.data.data() + std::size_t{slot.source} * w;
        // The taps gathered first (plain loads), then blended in vector blocks.
        for (std::uint32_t x = from; x < to; ++x) {
            lefts[x] = static_cast<float>(row[firsts[x]]);
            rights[x] = static_cast<float>(row[seconds[x]]);
        }
        blend_row(lefts.data() + from, rights.data() + from, keeps.data() + from, takes.data() + from,
                  slot.values.data() + from, to - from);
    };
    const auto cover = [&](Across& slot, std::uint32_t from, std::uint32_t to) {
        if (slot.from >= slot.to) {
            blend(slot, from, to);
            slot.from = from;
            slot.to = to;
            return;
        }
        if (from < slot.from) blend(slot, from, slot.from);
        if (to > slot.to) blend(slot, slot.to, to);
        // Widening from the old span's ends keeps the held columns one whole span.
        slot.from = std::min(slot.from, from);
        slot.to = std::max(slot.to, to);
    };
    const auto take_slot = [&](Across& slot, std::uint32_t source) {
        slot.source = source;
        slot.from = slot.to = 0;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        const Tap& ty = rows[y];
        std::uint8_t* target = out.data.data() + std::size_t{y} * width;
        const auto [from, to, left_byte, right_byte] = plain_span(ty.first, ty.second);
        std::memset(target, left_byte, from);
        std::memset(target + to, right_byte, width - to);
        if (from == to) continue;
        Across* upper = find(ty.first);
        if (!upper) {
            upper = &other(find(ty.second));
            take_slot(*upper, ty.first);
        }
        Across* lower = find(ty.second);
        if (!lower) {
            lower = &other(upper);
            take_slot(*lower, ty.second);
        }
        cover(*upper, from, to);
        cover(*lower, from, to);
        finish_row(upper->values.data() + from, lower->values.data() + from, 1 - ty.weight, ty.weight, target + from,
                   to - from);
    }
    return out;
}

Result<void> write_mask_png(const std::filesystem::path& path, const Mask& mask) {
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(os_failure(errno));
    auto encoded =
        platform::image::encode_grey_alpha_png({.alpha = mask.data, .width = mask.width, .height = mask.height});
    if (!encoded) return std::unexpected(failure(FailureKind::invalid, encoded.error()));
    std::string_view rest = *encoded;
    while (!rest.empty()) {
        const auto written = ::write(file.get(), rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_failure(errno));
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace vx::subject
