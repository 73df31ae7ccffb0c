// The per-frame step: where did the content move, which rows are new, and which rows never scroll.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "desktop/src/scroll/stitcher.hpp"

namespace vx::scroll {

namespace {

// A colour key shared by more reference rows than this belongs to a large uniform area, whose votes
// would only say "anything fits".
constexpr std::size_t kMaxKeyRun = 96;
constexpr std::size_t kMaxProposals = 12;
constexpr std::uint32_t kHintSpread = 8;
constexpr std::uint64_t kSampledRows = 384;

std::uint64_t detail_floor(const FrameFeatures& frame) {
    return std::min<std::uint64_t>(std::max<std::uint64_t>(frame.usable_cols, 1), 4);
}

double ratio(const OffsetCandidate& candidate) {
    return candidate.sampled == 0 ? 0.0
                                  : static_cast<double>(candidate.matched) / static_cast<double>(candidate.sampled);
}

// The most matched candidate among those `accept` lets through; ties go to the smaller offset.
template <class Accept>
const OffsetCandidate* most_matched(std::span<const OffsetCandidate> candidates, Accept accept) {
    const OffsetCandidate* best = nullptr;
    for (const OffsetCandidate& candidate : candidates) {
        if (!accept(candidate)) continue;
        if (best == nullptr || candidate.matched > best->matched ||
            (candidate.matched == best->matched && candidate.offset < best->offset))
            best = &candidate;
    }
    return best;
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// The reference rows of one cell column grouped by colour key, rows ascending within a key: an
// open-addressed table from key to its run, filled by counting (two passes over the rows, no sort), so
// the vote looks a key up with a probe or two. The table starts small and doubles while it fills: a
// column has far fewer distinct keys than rows × 8 (about a thousand in a full-HD frame), and a table
// sized for all of them would be hundreds of kilobytes to clear and probe three times a frame.
class KeyIndex {
public:
    struct Run {
        const std::uint32_t* rows = nullptr;  // the rows after the one asked about
        std::uint32_t count = 0;
        std::uint32_t whole = 0;  // the run's length, rows before included
    };
    // `keys` holds eight keys a row for `rows` rows from `first_row` on; rows marked in `skip` have none.
    void build(std::span<const std::uint32_t> keys, std::span<const std::uint8_t> skip, std::uint32_t first_row) {
        std::size_t size = 64;
        while (size < keys.size() / 4) size *= 2;
        reset(size);
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (skip[i / 8] != 0) continue;
            Slot& slot = slot_for(keys[i]);
            if (slot.count++ == 0) ++used_;
            ++total;
            if (2 * used_ > slots_.size()) grow();
        }
        // A key's run starts where the rows counted before its first row end; its count is counted
        // again as the run fills, in row order.
        rows_.resize(total);
        std::uint32_t next = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (skip[i / 8] != 0) continue;
            Slot& slot = slot_for(keys[i]);
            if (slot.first == kUnplaced) {
                slot.first = next;
                next += slot.count;
                slot.count = 0;
            }
            rows_[slot.first + slot.count++] = first_row + static_cast<std::uint32_t>(i / 8);
        }
    }
    // `key`'s run from the first row after `row` on. Rows are asked about in ascending order (a key
    // several times a row at most), so a run remembers where its last answer began rather than
    // searching again.
    Run rows_after(std::uint32_t key, std::uint32_t row) {
        for (std::size_t at = hash(key);; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.key == kNoKey) return {};
            if (slot.key != key) continue;
            const std::uint32_t* rows = rows_.data() + slot.first;
            while (slot.passed < slot.count && rows[slot.passed] <= row) ++slot.passed;
            return {rows + slot.passed, slot.count - slot.passed, slot.count};
        }
    }

private:
    // Keys use the low 19 bits at most (three quantised channels), so all ones marks a free slot.
    static constexpr std::uint32_t kNoKey = ~0U;
    static constexpr std::uint32_t kUnplaced = ~0U;
    struct Slot {
        std::uint32_t key = kNoKey, first = kUnplaced, count = 0, passed = 0;
    };
    std::size_t hash(std::uint32_t key) const { return (key * 0x9E3779B1U >> 7) & mask_; }
    void reset(std::size_t size) {
        mask_ = size - 1;
        slots_.assign(size, Slot{});
        used_ = 0;
    }
    // Twice the slots, the counted keys moved over (before any run is placed).
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const std::size_t used = used_;
        reset(old.size() * 2);
        used_ = used;
        for (const Slot& slot : old)
            if (slot.key != kNoKey) slot_for(slot.key) = slot;
    }
    Slot& slot_for(std::uint32_t key) {
        std::size_t at = hash(key);
        while (slots_[at].key != kNoKey && slots_[at].key != key) at = (at + 1) & mask_;
        Slot& slot = slots_[at];
        slot.key = key;
        return slot;
    }
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> rows_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// `out[i] = combine(a[i], b[i])` for a bitwise `combine`, eight bytes at a time: a pass over every cell of
// a frame otherwise costs a branch or two a cell.
template <class Combine>
void combine_flags(std::span<std::uint8_t> out, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                   Combine combine) {
    std::size_t i = 0;
    for (; i + 8 <= out.size(); i += 8) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        const std::uint64_t z = combine(x, y);
        std::memcpy(out.data() + i, &z, 8);
    }
    for (; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(combine(a[i], b[i]));
}

std::string hint_text(std::optional<std::uint32_t> hint) {
    return hint ? fmt::format("Some({})", *hint) : std::string("None");
}

bool has_hint(std::optional<std::uint32_t> hint) { return hint && *hint > 0; }

// The frame becomes the reference. Its features move in and the reference's old ones are kept for the
// next analysis; its pixels are taken when the caller handed the buffer over, else copied into the
// buffer the reference already has (a fresh frame-sized allocation costs page faults on every page).
void replace_reference(Stitcher& s, std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>* owned,
                       FrameFeatures& features) {
    ReferenceFrame& reference = *s.reference;
    if (owned != nullptr && owned->size() == pixels.size()) std::swap(reference.pixels, *owned);
    else reference.pixels.assign(pixels.begin(), pixels.end());
    std::swap(reference.features, features);
    s.spare_features = std::move(features);
}

}  // namespace

std::string status_text(StitchStatus status) {
    switch (status.kind) {
        case StitchKind::started: return "Started";
        case StitchKind::added: return fmt::format("Added({})", status.rows);
        case StitchKind::unchanged: return "Unchanged";
        case StitchKind::lost: return "Lost";
        case StitchKind::full: return "Full";
    }
    return {};
}

CandidateSet find_offset_candidates(const FrameFeatures& reference, const FrameFeatures& frame,
                                    std::span<const std::uint8_t> static_cells, std::uint32_t top, std::uint32_t bottom,
                                    std::optional<std::uint32_t> hint) {
    const std::uint64_t span = bottom > top ? bottom - top : 0;
    const std::uint64_t d = detail_floor(frame);
    CandidateSet set;

    // A row identical in place says nothing about the motion.
    set.useful.resize(frame.rows());
    for (std::uint64_t r = 0; r < frame.rows(); ++r)
        set.useful[r] = frame.detail[r] >= d && (r >= reference.rows() || !rows_match_bits(frame, r, reference, r, 0));

    const std::uint64_t common_cells = std::min(reference.rows(), frame.rows()) * frame.cols;
    set.in_place.resize(common_cells);
    match_cell_run(frame, 0, reference, 0, set.in_place);
    set.mask.assign(frame.rows() * frame.cols, 0);
    const std::uint64_t static_count = std::min(static_cells.size(), set.mask.size());
    // In-place flags are 0 or 1, so masking them with the complement of the flat flags is "not flat".
    combine_flags(std::span(set.mask).first(common_cells), set.in_place, frame.flat,
                  [](std::uint64_t in_place, std::uint64_t flat) { return in_place & ~flat; });
    combine_flags(std::span(set.mask).first(static_count), std::span(set.mask).first(static_count),
                  static_cells.first(static_count),
                  [](std::uint64_t mask, std::uint64_t still) { return mask | still; });
    const std::vector<std::uint32_t> masked = row_bits(set.mask, frame.cols, frame.rows());

    std::vector<std::uint64_t> offsets;
    if (span >= 2) {
        std::vector<std::uint32_t> votes(span, 0);
        const std::uint64_t m = reference.usable_cols;
        std::vector<std::uint64_t> columns;
        for (std::uint64_t v : {m / 4, m / 2, 3 * m / 4})
            if (v < m && std::find(columns.begin(), columns.end(), v) == columns.end()) columns.push_back(v);
        std::sort(columns.begin(), columns.end());

        std::vector<std::uint32_t> keys(span * 8);
        std::vector<std::uint8_t> flat_rows(span);
        KeyIndex index;
        for (std::uint64_t v : columns) {
            for (std::uint64_t r = top; r < bottom; ++r) {
                flat_rows[r - top] = reference.is_flat(r, v) ? 1 : 0;
                if (flat_rows[r - top] != 0) continue;
                const std::span<const std::uint8_t, 3> average(&reference.averages[reference.index(r, v) * 3], 3);
                const auto row_keys = colour_keys(average);
                std::copy(row_keys.begin(), row_keys.end(), keys.begin() + static_cast<std::ptrdiff_t>((r - top) * 8));
            }
            index.build(keys, flat_rows, top);
            for (std::uint64_t r = top; r < bottom; ++r) {
                if (frame.is_flat(r, v) || set.mask[frame.index(r, v)] != 0) continue;
                const std::span<const std::uint8_t, 3> average(&frame.averages[frame.index(r, v) * 3], 3);
                for (std::uint32_t key : colour_keys(average)) {
                    // Rows below r only; every one of them lies less than `span` below it.
                    const KeyIndex::Run run = index.rows_after(key, static_cast<std::uint32_t>(r));
                    if (run.whole > kMaxKeyRun) continue;
                    for (const std::uint32_t* row = run.rows; row != run.rows + run.count; ++row) ++votes[*row - r];
                }
            }
        }

        std::vector<std::uint64_t> proposed;
        for (std::uint64_t o = 1; o < span; ++o)
            if (votes[o] >= 3) proposed.push_back(o);
        // The most voted, ties to the smaller offset; their order does not matter, as they are sorted by
        // offset below.
        if (proposed.size() > kMaxProposals) {
            std::nth_element(
                proposed.begin(), proposed.begin() + kMaxProposals - 1, proposed.end(),
                [&](std::uint64_t a, std::uint64_t b) { return votes[a] != votes[b] ? votes[a] > votes[b] : a < b; });
            proposed.resize(kMaxProposals);
        }
        offsets = std::move(proposed);

        if (has_hint(hint)) {
            const std::uint64_t h = *hint;
            auto add = [&](std::uint64_t o) {
                if (o < span && std::find(offsets.begin(), offsets.end(), o) == offsets.end()) offsets.push_back(o);
            };
            add(h);
            if (h > kHintSpread) add(h - kHintSpread);
            add(h + kHintSpread);
        }
        std::sort(offsets.begin(), offsets.end());
    }

    const std::uint64_t step = std::max<std::uint64_t>(1, span / kSampledRows);
    for (std::uint64_t o : offsets) {
        OffsetCandidate candidate{o, 0, 0};
        for (std::uint64_t r = top; r + o < bottom; r += step) {
            if (set.useful[r] == 0) continue;
            ++candidate.sampled;
            if (rows_match_bits(frame, r, reference, r + o, masked[r])) ++candidate.matched;
        }
        set.candidates.push_back(candidate);
    }
    return set;
}

std::optional<std::uint64_t> pick_offset(std::span<const OffsetCandidate> candidates,
                                         std::optional<std::uint32_t> hint) {
    if (candidates.empty()) return std::nullopt;
    const OffsetCandidate* chosen = most_matched(candidates, [](const OffsetCandidate& c) {
        return c.matched >= 8 && static_cast<double>(c.matched) >= 0.6 * static_cast<double>(c.sampled);
    });
    if (chosen == nullptr) {
        const OffsetCandidate* best = most_matched(candidates, [](const OffsetCandidate&) { return true; });
        const OffsetCandidate* runner_up =
            most_matched(candidates, [&](const OffsetCandidate& c) { return distance(c.offset, best->offset) >= 3; });
        const bool doubtful = best->matched < 16 || (runner_up != nullptr && best->matched < 3 * runner_up->matched);
        if (!doubtful && best->sampled > 0 && ratio(*best) >= 0.25) chosen = best;
        if (chosen == nullptr && !has_hint(hint)) return std::nullopt;
    }
    if (has_hint(hint)) {
        const std::uint64_t h = *hint;
        const std::uint64_t tolerance = std::max<std::uint64_t>(6, h / 5);
        const OffsetCandidate* near = most_matched(
            candidates, [&](const OffsetCandidate& c) { return distance(c.offset, h) <= tolerance && c.matched >= 8; });
        if (chosen == nullptr) {
            if (near == nullptr) return std::nullopt;
            chosen = near;
        } else if (near != nullptr && distance(chosen->offset, h) > tolerance && ratio(*near) >= 0.9 * ratio(*chosen)) {
            chosen = near;
        }
    }
    return chosen->offset;
}

namespace {

// The first and last rows of the band that match the reference `g` rows further down.
std::optional<OffsetChoice> overlap_rows(const FrameFeatures& reference, const FrameFeatures& frame,
                                         const CandidateSet& set, std::uint64_t g, std::uint32_t top,
                                         std::uint32_t bottom) {
    if (g >= bottom || top >= bottom - g) return std::nullopt;
    auto matches = [&](std::uint64_t r) {
        return set.useful[r] != 0 && rows_match(frame, r, reference, r + g, set.mask);
    };
    std::optional<std::uint64_t> first;
    for (std::uint64_t r = top; r < bottom - g; ++r)
        if (matches(r)) {
            first = r;
            break;
        }
    if (!first) return std::nullopt;
    std::uint64_t last = *first;
    for (std::uint64_t r = bottom - g; r-- > *first;)
        if (matches(r)) {
            last = r;
            break;
        }
    return OffsetChoice{static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(*first),
                        static_cast<std::uint32_t>(last)};
}

constexpr std::uint64_t kRefineSpread = 3;
constexpr std::uint64_t kRefineSamples = 48;

// How many of the sampled band rows of the frame equal the reference's rows `g` further down, pixel for
// pixel, out of how many were sampled.
std::pair<std::uint64_t, std::uint64_t> exact_rows(std::span<const std::uint8_t> reference,
                                                   std::span<const std::uint8_t> frame, std::uint64_t row_bytes,
                                                   std::uint64_t g, std::uint32_t top, std::uint32_t bottom) {
    if (g >= bottom || top >= bottom - g) return {0, 0};
    const std::uint64_t rows = bottom - g - top;
    const std::uint64_t step = std::max<std::uint64_t>(1, rows / kRefineSamples);
    std::uint64_t equal = 0, sampled = 0;
    for (std::uint64_t r = top; r < bottom - g; r += step) {
        ++sampled;
        if (std::memcmp(frame.data() + r * row_bytes, reference.data() + (r + g) * row_bytes, row_bytes) == 0) ++equal;
    }
    return {equal, sampled};
}

}  // namespace

std::optional<OffsetChoice> choose_offset(const FrameFeatures& reference, const FrameFeatures& frame,
                                          const CandidateSet& set, std::uint32_t top, std::uint32_t bottom,
                                          std::optional<std::uint32_t> hint) {
    const std::optional<std::uint64_t> picked = pick_offset(set.candidates, hint);
    if (!picked) return std::nullopt;
    return overlap_rows(reference, frame, set, *picked, top, bottom);
}

namespace {

// The offset within `kRefineSpread` of `around` (`around` itself included, 0 never) whose sampled band
// rows equal the reference's pixel for pixel most often, at least half the time.
std::optional<std::uint64_t> exact_offset_near(std::span<const std::uint8_t> reference_pixels,
                                               std::span<const std::uint8_t> frame_pixels, std::uint64_t row_bytes,
                                               std::uint64_t around, std::uint32_t top, std::uint32_t bottom) {
    std::optional<std::uint64_t> best;
    std::uint64_t best_equal = 0;
    const std::uint64_t from = around > kRefineSpread ? around - kRefineSpread : 1;
    for (std::uint64_t o = from; o <= around + kRefineSpread; ++o) {
        const auto [equal, sampled] = exact_rows(reference_pixels, frame_pixels, row_bytes, o, top, bottom);
        if (sampled != 0 && 2 * equal >= sampled && equal > best_equal) {
            best = o;
            best_equal = equal;
        }
    }
    return best;
}

// The first and last band rows equal to the reference's `g` rows down, pixel for pixel: where the cells
// of a page of slow gradients match in place as well as moved, and so say nothing either way.
std::optional<OffsetChoice> exact_overlap(std::span<const std::uint8_t> reference_pixels,
                                          std::span<const std::uint8_t> frame_pixels, std::uint64_t row_bytes,
                                          std::uint64_t g, std::uint32_t top, std::uint32_t bottom) {
    if (g >= bottom || top >= bottom - g) return std::nullopt;
    auto equal = [&](std::uint64_t r) {
        return std::memcmp(frame_pixels.data() + r * row_bytes, reference_pixels.data() + (r + g) * row_bytes,
                           row_bytes) == 0;
    };
    std::uint64_t first = top;
    while (first < bottom - g && !equal(first)) ++first;
    if (first == bottom - g) return std::nullopt;
    std::uint64_t last = bottom - g - 1;
    while (last > first && !equal(last)) --last;
    return OffsetChoice{static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(first),
                        static_cast<std::uint32_t>(last)};
}

std::uint64_t pixel_row_bytes(const FrameFeatures& frame, std::span<const std::uint8_t> reference_pixels,
                              std::span<const std::uint8_t> frame_pixels) {
    if (frame.rows() == 0 || reference_pixels.size() != frame_pixels.size()) return 0;
    return frame_pixels.size() / frame.rows();
}

}  // namespace

std::optional<OffsetChoice> refine_offset(const FrameFeatures& reference, const FrameFeatures& frame,
                                          const CandidateSet& set, std::span<const std::uint8_t> reference_pixels,
                                          std::span<const std::uint8_t> frame_pixels, OffsetChoice choice,
                                          std::uint32_t top, std::uint32_t bottom) {
    const std::uint64_t row_bytes = pixel_row_bytes(frame, reference_pixels, frame_pixels);
    if (row_bytes == 0) return choice;
    // Cells compare averages and ranges, so on a page of slow gradients (a photograph) rows a step or two
    // apart look alike and the smaller offset wins the tie. The content moved by whole rows, so where the
    // rows of one nearby offset equal the reference's pixel for pixel and those of the chosen one do not,
    // that offset is the motion.
    const auto [chosen_equal, chosen_sampled] =
        exact_rows(reference_pixels, frame_pixels, row_bytes, choice.offset, top, bottom);
    if (chosen_sampled == 0 || 2 * chosen_equal >= chosen_sampled) return choice;
    const std::optional<std::uint64_t> best =
        exact_offset_near(reference_pixels, frame_pixels, row_bytes, choice.offset, top, bottom);
    if (!best || *best == choice.offset) return choice;
    const std::optional<OffsetChoice> refined = overlap_rows(reference, frame, set, *best, top, bottom);
    if (refined) return refined;
    return exact_overlap(reference_pixels, frame_pixels, row_bytes, *best, top, bottom).value_or(choice);
}

std::optional<OffsetChoice> small_exact_offset(const FrameFeatures& reference, const FrameFeatures& frame,
                                               const CandidateSet& set, std::span<const std::uint8_t> reference_pixels,
                                               std::span<const std::uint8_t> frame_pixels, std::uint32_t top,
                                               std::uint32_t bottom) {
    const std::uint64_t row_bytes = pixel_row_bytes(frame, reference_pixels, frame_pixels);
    if (row_bytes == 0) return std::nullopt;
    // Rows that stayed put pixel for pixel: the frame is still.
    const auto [still_equal, still_sampled] = exact_rows(reference_pixels, frame_pixels, row_bytes, 0, top, bottom);
    if (still_sampled == 0 || 2 * still_equal >= still_sampled) return std::nullopt;
    const std::optional<std::uint64_t> best =
        exact_offset_near(reference_pixels, frame_pixels, row_bytes, 0, top, bottom);
    if (!best) return std::nullopt;
    const std::optional<OffsetChoice> cells = overlap_rows(reference, frame, set, *best, top, bottom);
    return cells ? cells : exact_overlap(reference_pixels, frame_pixels, row_bytes, *best, top, bottom);
}

bool same_frame(const FrameFeatures& reference, const FrameFeatures& frame, std::uint32_t top, std::uint32_t bottom) {
    if (top >= bottom) return true;
    const std::uint64_t d = detail_floor(frame);
    std::uint64_t detailed = 0, in_place = 0;
    for (std::uint64_t r = top; r < bottom; ++r) {
        if (frame.detail[r] < d) continue;
        ++detailed;
        if (rows_match(frame, r, reference, r, {})) ++in_place;
    }
    if (in_place == detailed) return true;
    return in_place >= 8 && 2 * in_place >= detailed;
}

std::string describe_candidates(std::span<const OffsetCandidate> candidates) {
    std::vector<OffsetCandidate> ordered(candidates.begin(), candidates.end());
    std::sort(ordered.begin(), ordered.end(), [](const OffsetCandidate& a, const OffsetCandidate& b) {
        return std::tie(a.matched, a.offset, a.sampled) > std::tie(b.matched, b.offset, b.sampled);
    });
    std::string text = "best [";
    for (std::size_t i = 0; i < std::min<std::size_t>(4, ordered.size()); ++i)
        text += fmt::format("{}({}, {}, {})", i == 0 ? "" : ", ", ordered[i].matched, ordered[i].offset,
                            ordered[i].sampled);
    return text + "]";
}

namespace {

Result<StitchStatus> append(Stitcher& s, std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>* owned,
                            std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> hint) {
    FrameFeatures features = std::move(s.spare_features);
    VX_TRY_VOID(analyse_frame_into(bytes, width, height, features));
    const std::size_t frame_bytes = std::size_t{width} * height * 4;
    const std::span<const std::uint8_t> pixels = bytes.first(frame_bytes);
    if (!s.reference) {
        s.frame_width = width;
        s.frame_height = height;
        s.reference.emplace();
        replace_reference(s, pixels, owned, features);
        return StitchStatus{StitchKind::started};
    }
    if (width != s.frame_width || height != s.frame_height) {
        s.spare_features = std::move(features);
        return std::unexpected(failure(FailureKind::invalid, "frames of one scrolling capture must be one size"));
    }
    if (s.full) {
        s.spare_features = std::move(features);
        return StitchStatus{StitchKind::full};
    }

    s.debug_note.reset();
    auto note = [&](auto&& make_text) {
        if (s.keep_notes) s.debug_note = make_text();
    };
    std::uint32_t top = s.band ? s.band->top : 0;
    std::uint32_t bottom = s.band ? s.band->bottom : height;
    const ReferenceFrame& reference = *s.reference;

    CandidateSet set = find_offset_candidates(reference.features, features, static_mask(s), top, bottom, hint);
    std::optional<OffsetChoice> choice = choose_offset(reference.features, features, set, top, bottom, hint);
    // A move of a row or two on a page of slow gradients looks like a still frame to the cells; the
    // pixels tell them apart, and taking the moved frame as the reference would lose its new rows.
    if (!choice) choice = small_exact_offset(reference.features, features, set, reference.pixels, pixels, top, bottom);
    if (!choice) {
        if (same_frame(reference.features, features, top, bottom)) {
            replace_reference(s, pixels, owned, features);
            note([] { return std::string("still"); });
            return StitchStatus{StitchKind::unchanged};
        }
        const bool trusted = std::none_of(set.candidates.begin(), set.candidates.end(),
                                          [](const OffsetCandidate& c) { return c.matched >= 8; });
        if (has_hint(hint) && *hint < bottom - top && trusted) {
            choice = OffsetChoice{*hint, top, bottom - *hint - 1};
            note([&] { return fmt::format("hint-only {}", *hint); });
        } else {
            note([&] { return fmt::format("lost hint {} {}", hint_text(hint), describe_candidates(set.candidates)); });
            s.spare_features = std::move(features);
            return StitchStatus{StitchKind::lost};
        }
    } else {
        choice = refine_offset(reference.features, features, set, reference.pixels, pixels, *choice, top, bottom);
    }
    if (!s.debug_note)
        note([&] {
            return fmt::format("offset {} hint {} {}", choice->offset, hint_text(hint),
                               describe_candidates(set.candidates));
        });

    const std::uint32_t g = choice->offset;
    const std::size_t row_bytes = std::size_t{width} * 4;
    if (!s.band) {
        s.band = Stitcher::Band{choice->first, std::min(height, g + choice->last + 1)};
        const std::size_t cells = features.cols * height;
        s.still_runs.assign(cells, 0);
        s.colour_runs.assign(cells, 0);
        VX_TRY_VOID(append_rows(s, std::span(s.reference->pixels).first(std::size_t{s.band->bottom} * row_bytes),
                                s.band->bottom));
    }
    top = s.band->top;
    bottom = s.band->bottom;

    const CellMatches matches =
        match_moved_cells(s.reference->features, features, std::move(set.in_place), g, top, bottom);
    update_static_counters(s, s.reference->features, features, matches, top, bottom);

    // The rows under the band wait for the end of the capture, so they count against the limit now.
    const std::uint64_t under = height - bottom;
    std::uint64_t rows = g;
    if (std::uint64_t{s.height} + g + under > s.limit) {
        s.full = true;
        const std::int64_t room = std::int64_t{s.limit} - s.height - static_cast<std::int64_t>(under);
        rows = room > 0 ? static_cast<std::uint64_t>(room) : 0;
    }
    const std::size_t from = std::size_t{bottom - g} * row_bytes;
    // The new rows are copied into a buffer kept for them, where a static region can be painted out.
    // Writing from that buffer rather than straight from the frame is also faster: the file system's
    // copy from a large buffer nobody touched lately falls back to faulting its pages in one by one.
    const std::span<const std::uint8_t> frame_rows = pixels.subspan(from, rows * row_bytes);
    s.painted_rows.assign(frame_rows.begin(), frame_rows.end());
    const std::vector<PaintedRow> painted = paint_static_regions(s, s.painted_rows, bottom - g);
    const std::span<const std::uint8_t> new_rows = s.painted_rows;
    const std::uint32_t old_height = s.height;
    VX_TRY_VOID(append_rows(s, new_rows, static_cast<std::uint32_t>(rows)));
    s.row_marks.resize(s.height, 0);
    for (const PaintedRow& row : painted) s.row_marks[old_height + row.row] |= row.bits;

    if (rows == g) VX_TRY_VOID(repair_overlap(s, *s.reference, features, pixels, matches, top, bottom));

    replace_reference(s, pixels, owned, features);
    if (s.full) return StitchStatus{StitchKind::full};
    return StitchStatus{StitchKind::added, g};
}

}  // namespace

Result<StitchStatus> append_frame(Stitcher& s, std::span<const std::uint8_t> bytes, std::uint32_t width,
                                  std::uint32_t height, std::optional<std::uint32_t> hint) {
    return append(s, bytes, nullptr, width, height, hint);
}

Result<StitchStatus> append_owned_frame(Stitcher& s, std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                        std::uint32_t height, std::optional<std::uint32_t> hint) {
    return append(s, pixels, &pixels, width, height, hint);
}

}  // namespace vx::scroll
