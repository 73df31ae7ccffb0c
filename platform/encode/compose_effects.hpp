#pragma once
// What a transition does to a clip's composed picture beyond placing it, drawn the way the stage's
// canvas draws it: turned about its place's middle (bilinear taps, antialiased edges), blurred as the
// stage blurs (the picture reduced bilinearly, three box passes each way at that size, then stretched
// back into its place), or shown only inside a set of squares (the mosaic's tiles).
//
// Threads: an effect canvas is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/encode/compose.hpp"

namespace vx::platform::encode {

struct PictureEffect {
    // Degrees clockwise (the canvas's y points down) about the middle of the placement's `to`.
    double turn_deg = 0;
    // The picture is reduced to blur_width × blur_height, box-blurred there by `blur_radius` reduced
    // pixels three times across and down (a radius under 1 blurs nothing: the reduction alone softens).
    bool blurred = false;
    int blur_width = 0, blur_height = 0, blur_radius = 0;
    // The picture shows only inside these boxes, in canvas pixels; with none it shows nowhere.
    bool tiled = false;
    std::vector<ComposeRect> tiles;

    bool any() const { return turn_deg != 0 || blurred || tiled; }
};

// The part of `p.from` inside a picture of width × height, with `p.to` cut in the same proportion (from
// the other side where the part is mirrored), as a canvas clips a source rectangle reaching past its
// image; a mask of `to` itself keeps `to`'s outline. False when no part of the picture is left.
bool clip_to_picture(int width, int height, LayerPlacement& p);

// Box passes of `radius` over premultiplied RGBA, as the stage blurs: straight 8-bit colour blurred
// premultiplied in floats, three passes across then down, edges repeating their last pixel, and
// stored back straight, rounded to the nearest even, then premultiplied again.
void box_blur(std::uint8_t* rgba, int width, int height, int radius);

class EffectCanvas {
public:
    // Draws `picture` (what `placement.from` names of it) source-over onto `onto` with `effect`. A
    // tiled effect shows the picture pixel for pixel, so it is the canvas's size and `to` its whole.
    void draw(ComposeCanvas& onto, const PictureView& picture, const LayerPlacement& placement,
              const PictureEffect& effect);

private:
    std::unique_ptr<ComposeCanvas> reduced_;
    std::vector<std::uint8_t> blurred_;
    std::vector<std::uint16_t> cover_;  // the tiles' coverage per canvas pixel, 0..256
};

}  // namespace vx::platform::encode
