#pragma once
// The stitch state of one scrolling capture and the per-frame step that grows the tall picture.
//
// Frames go in one at a time (`append_frame`); the rows that came into view are appended to a spill
// file, never held in memory, so a picture of tens of thousands of rows costs a few frames of memory.
// A `Stitcher` belongs to one thread at a time: the capture worker, then whoever finishes the picture.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "desktop/src/scroll/features.hpp"

namespace vx::scroll {

inline constexpr std::uint32_t kMaxPictureRows = 32767;
inline constexpr std::size_t kStripBufferBytes = 8192;

struct ReferenceFrame {
    std::vector<std::uint8_t> pixels;
    FrameFeatures features;
};

enum class StitchKind : std::uint8_t { started, added, unchanged, lost, full };
struct StitchStatus {
    StitchKind kind = StitchKind::started;
    std::uint32_t rows = 0;  // only for `added`
    friend bool operator==(const StitchStatus&, const StitchStatus&) = default;
};
// "Started", "Added(40)", "Unchanged", "Lost", "Full".
std::string status_text(StitchStatus status);

// What the live preview hears of the stitched rows.
struct PreviewRowsEvent {
    enum class Kind : std::uint8_t { appended, patched } kind;
    std::uint32_t rows_or_row;        // appended: rows added; patched: the stitched row written again
    std::uint32_t width_or_first_x;   // appended: pixels a row; patched: first pixel of the run
    std::span<const std::uint8_t> bytes;
};
using PreviewSink = std::function<void(const PreviewRowsEvent&)>;

// A buffered writer over the spill file: appends collect in a small buffer; patches go around it with
// positional writes after a flush, so the file position stays at the end for the next append.
class StripWriter {
public:
    explicit StripWriter(UniqueFd file);
    Result<void> write(std::span<const std::uint8_t> bytes);
    Result<void> flush();
    int fd() const { return file_.get(); }

private:
    UniqueFd file_;
    std::vector<std::uint8_t> buffer_;
};

// A spill file made for this capture alone: "scroll-{ms}.strip" created exclusively, or the next free
// number, so two captures started in one millisecond (or after the clock stepped back) never share one.
struct StripFile {
    std::filesystem::path path;
    UniqueFd file;
};
Result<StripFile> create_strip(const std::filesystem::path& cache_folder, std::uint64_t start_ms);
// Spill files a crashed run left behind; called once at start-up.
void remove_stale_strips(const std::filesystem::path& cache_folder);

class Stitcher {
public:
    Stitcher(std::filesystem::path strip_path, StripWriter writer, PreviewSink preview_sink, std::uint32_t limit);
    // Deletes the spill file, then closes it.
    ~Stitcher();
    Stitcher(const Stitcher&) = delete;
    Stitcher& operator=(const Stitcher&) = delete;

    std::filesystem::path strip_path;
    StripWriter writer;
    std::vector<std::uint8_t> still_runs;   // a counter per cell of the frame grid, from the first match on
    std::vector<std::uint8_t> colour_runs;  // the same size
    std::vector<std::uint8_t> last_row;
    std::vector<std::uint32_t> row_marks;   // a bit per cell column of each stitched row: painted or unconfirmed
    std::optional<ReferenceFrame> reference;
    std::optional<std::string> debug_note;
    PreviewSink preview_sink;
    struct Band {
        std::uint32_t top = 0, bottom = 0;
    };
    std::optional<Band> band;
    std::uint32_t frame_width = 0, frame_height = 0;
    std::uint32_t height = 0;
    std::uint32_t limit = 0;
    bool full = false;
    bool keep_notes = false;  // debug notes cost formatting on every frame; only when someone reads them
    // Kept from frame to frame so that a frame costs no fresh frame-sized allocations: the features the
    // reference had before the last one (the next analysis refills them) and the new rows when
    // something has to be painted out of them.
    FrameFeatures spare_features;
    std::vector<std::uint8_t> painted_rows;
};

// --- the per-frame step --------------------------------------------------------------------------------

struct OffsetCandidate {
    std::uint64_t offset = 0, matched = 0, sampled = 0;
    friend bool operator==(const OffsetCandidate&, const OffsetCandidate&) = default;
};
struct CandidateSet {
    std::vector<std::uint8_t> useful;    // a flag per row of the new frame
    std::vector<std::uint8_t> mask;      // a flag per cell of the new frame: left out of row comparisons
    std::vector<std::uint8_t> in_place;  // a flag per cell of the rows both have: `cells_match` in place
    std::vector<OffsetCandidate> candidates;  // ascending offsets, none twice
};
struct OffsetChoice {
    std::uint32_t offset = 0, first = 0, last = 0;
    friend bool operator==(const OffsetChoice&, const OffsetChoice&) = default;
};

// The reference and the frame are of one width.
CandidateSet find_offset_candidates(const FrameFeatures& reference, const FrameFeatures& frame,
                                    std::span<const std::uint8_t> static_cells, std::uint32_t top, std::uint32_t bottom,
                                    std::optional<std::uint32_t> hint);
// The offset the candidates and the wheel's hint settle on, before its overlap rows are looked for.
std::optional<std::uint64_t> pick_offset(std::span<const OffsetCandidate> candidates,
                                         std::optional<std::uint32_t> hint);
std::optional<OffsetChoice> choose_offset(const FrameFeatures& reference, const FrameFeatures& frame,
                                          const CandidateSet& set, std::uint32_t top, std::uint32_t bottom,
                                          std::optional<std::uint32_t> hint);
// `choice` moved to a nearby offset whose band rows equal the reference's pixel for pixel where the
// chosen offset's rows do not; `choice` itself otherwise.
std::optional<OffsetChoice> refine_offset(const FrameFeatures& reference, const FrameFeatures& frame,
                                          const CandidateSet& set, std::span<const std::uint8_t> reference_pixels,
                                          std::span<const std::uint8_t> frame_pixels, OffsetChoice choice,
                                          std::uint32_t top, std::uint32_t bottom);
// A move of one to a few rows that the cells did not see, where the band rows equal the reference's
// that far down pixel for pixel and not in place.
std::optional<OffsetChoice> small_exact_offset(const FrameFeatures& reference, const FrameFeatures& frame,
                                               const CandidateSet& set, std::span<const std::uint8_t> reference_pixels,
                                               std::span<const std::uint8_t> frame_pixels, std::uint32_t top,
                                               std::uint32_t bottom);
bool same_frame(const FrameFeatures& reference, const FrameFeatures& frame, std::uint32_t top, std::uint32_t bottom);
std::string describe_candidates(std::span<const OffsetCandidate> candidates);

// `hint`: rows the content moved since the reference frame, as the wheel measured it.
Result<StitchStatus> append_frame(Stitcher& stitcher, std::span<const std::uint8_t> bytes, std::uint32_t width,
                                  std::uint32_t height, std::optional<std::uint32_t> hint);
// The same for a frame whose buffer the caller hands over: when the frame becomes the reference its
// buffer is taken instead of copied, and `pixels` gets the old reference's buffer back (contents
// unspecified) for the next frame to be read into.
Result<StitchStatus> append_owned_frame(Stitcher& stitcher, std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                        std::uint32_t height, std::optional<std::uint32_t> hint);

// --- the spill file ------------------------------------------------------------------------------------

struct RepairSpan {
    std::uint64_t frame_row = 0;
    std::uint32_t stitched_row = 0;
    std::uint64_t x0 = 0, x1 = 0;
};

Result<void> append_rows(Stitcher& stitcher, std::span<const std::uint8_t> bytes, std::uint32_t rows);
Result<void> patch_rows(Stitcher& stitcher, std::span<const std::uint8_t> frame_pixels,
                        std::span<const RepairSpan> spans);

// --- static regions ------------------------------------------------------------------------------------

struct StaticRect {
    std::uint64_t row_first = 0, row_last = 0, col_first = 0, col_end = 0;
    friend bool operator==(const StaticRect&, const StaticRect&) = default;
};

std::vector<std::uint8_t> static_mask(const Stitcher& stitcher);
std::vector<std::uint8_t> strict_mask(const Stitcher& stitcher);

// The new frame's cells compared with the reference's once a frame, for the passes that look at the
// same pairs again (`cells_match` is symmetric, so a pair seen from the reference's side is here too).
struct CellMatches {
    std::vector<std::uint8_t> in_place;  // a flag per cell: row r against the reference's row r
    std::vector<std::uint8_t> moved;     // rows [top, bottom - offset): row r against row r + offset
    std::uint32_t offset = 0;
};
// `in_place` as the offset search found it; the rest for the band [top, bottom).
CellMatches match_moved_cells(const FrameFeatures& reference, const FrameFeatures& frame,
                              std::vector<std::uint8_t> in_place, std::uint32_t offset, std::uint32_t top,
                              std::uint32_t bottom);
void update_static_counters(Stitcher& stitcher, const FrameFeatures& reference, const FrameFeatures& frame,
                            const CellMatches& matches, std::uint32_t top, std::uint32_t bottom);
std::vector<StaticRect> find_static_rects(std::span<const std::uint8_t> mask, std::uint64_t cell_count,
                                          std::uint64_t cols);
struct PaintedRow {
    std::uint64_t row = 0;
    std::uint32_t bits = 0;
    friend bool operator==(const PaintedRow&, const PaintedRow&) = default;
};
std::vector<PaintedRow> paint_static_regions(const Stitcher& stitcher, std::span<std::uint8_t> rows,
                                             std::uint64_t first);
Result<void> repair_overlap(Stitcher& stitcher, const ReferenceFrame& reference, const FrameFeatures& frame,
                            std::span<const std::uint8_t> frame_pixels, const CellMatches& matches, std::uint32_t top,
                            std::uint32_t bottom);

}  // namespace vx::scroll
