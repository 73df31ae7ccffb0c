#pragma once
// From the model's answer to the stored mask: bytes from floats, the judgement whether a subject was
// found, the mask at the picture's own size, and its PNG. All pure but the last, which writes a file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/result/result.hpp"

namespace vx::subject {

// One byte a pixel, rows top to bottom: 0 background, 255 subject.
struct Mask {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Each value clamped to 0..1 (not a number counts as 0), scaled to 0..255 and rounded half away from 0.
std::vector<std::uint8_t> quantize_mask(std::span<const float> values);

// Share of subject cells on a 256 x 256 grid, and share of the outline made of straight runs.
struct Judgement {
    float cover = 0;
    float straight = 1;
};
Judgement threshold_mask(const Mask& mask);
// A mask holds a subject when enough of it is covered and its outline is not mostly straight lines
// (a framed rectangle or a filled window is no subject).
bool holds_subject(const Judgement& judgement);

// Bilinear at pixel centres; the same size answers a copy, a malformed mask all zeros.
Mask resize_mask(const Mask& mask, std::uint32_t width, std::uint32_t height);

// Grey 255 with the mask as alpha (grey + alpha, 8 bits). Creating the file fails as `io`, encoding as
// `invalid` with the encoder's text.
Result<void> write_mask_png(const std::filesystem::path& path, const Mask& mask);

}  // namespace vx::subject
