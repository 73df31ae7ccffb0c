#pragma once
// The export's frame canvas: layers drawn in order onto premultiplied RGBA, each a picture (a decoded
// video frame or one the page drew) copied from a source rectangle to a destination rectangle with
// bilinear filtering, the filter of the stage's canvas, at an opacity and inside a mask.
//
// Threads: a canvas is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::platform::encode {

struct PixelRows;

struct ComposeRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ComposeRect&, const ComposeRect&) = default;
};

// Premultiplied RGBA pixels, rows `stride` bytes apart; `opaque` when every alpha is 255 (a video frame).
struct PictureView {
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    std::size_t stride = 0;
    bool opaque = false;
};

enum class MaskShape { none, rounded, circle };

struct LayerPlacement {
    ComposeRect from;  // in the picture's pixels
    ComposeRect to;    // in the canvas's pixels
    double opacity = 1;
    MaskShape mask = MaskShape::none;
    double radius = 0;  // of a rounded mask's corners, in canvas pixels
    bool mirror = false;  // the part shown flipped left to right within `to` (a camera seen as in a mirror)
    // The mask's own outline, in canvas pixels, when it is not `to` (a transition's circle, a card's
    // rounded corners round a picture that is only part of it); what is drawn is then both inside `to`
    // and inside the mask.
    bool has_mask_box = false;
    ComposeRect mask_box;
    // The mask keeps what lies outside its outline instead of inside (a circle closing on the picture).
    bool mask_outside = false;
};

// Straight RGBA as a page's canvas reads it back, premultiplied in place. Answers whether every pixel
// is opaque.
bool premultiply(std::uint8_t* rgba, std::size_t pixel_count);

class ComposeCanvas {
public:
    ComposeCanvas(int width, int height);
    // Drawing with a given set of row kernels (the plain ones, to check the fast ones against).
    ComposeCanvas(int width, int height, const PixelRows& rows);

    int width() const { return width_; }
    int height() const { return height_; }
    // Opaque black: what an export shows where no layer draws.
    void clear();
    // Every pixel clear: a group's layers are composed onto this before the group is drawn.
    void clear_transparent();
    // Every pixel as `other`'s, a canvas of the same size (a frame's unchanging layers drawn once).
    void copy_from(const ComposeCanvas& other);
    // Draws `picture` source-over; a placement that covers nothing draws nothing.
    void draw(const PictureView& picture, const LayerPlacement& placement);
    const std::uint8_t* pixels() const { return pixels_.data(); }
    // For drawing done outside the canvas (a transition's turned or tiled picture).
    std::uint8_t* mutable_pixels() { return pixels_.data(); }
    PictureView view() const { return {pixels_.data(), width_, height_, static_cast<std::size_t>(width_) * 4}; }

private:
    int width_, height_;
    std::vector<std::uint8_t> pixels_;
    // Per destination column: the first of the two neighbouring source columns and the second one's
    // weight (0..256), and the column's coverage (0..256); and the two source rows filtered across.
    // Reused between draws.
    std::vector<std::int32_t> x0_, wx_, cover_x_;
    std::vector<std::uint32_t> upper_, lower_;
    const PixelRows* rows_;
};

// Whether a placement copies the whole picture pixel for pixel onto the whole canvas, opaque and
// unmasked and unflipped: the frame is then the picture itself.
bool covers_canvas_exactly(const PictureView& picture, const LayerPlacement& placement, int width, int height);

}  // namespace vx::platform::encode
