#pragma once
// Where a captured frame's picture goes in the encoded picture: the crop of the recorded area, and
// the fit of that crop into the output without enlarging it, centred on black. Pure arithmetic, so
// the writer and its tests share one definition.
#include <cstdint>
#include <optional>

namespace vx::platform::encode {

// In pixels of the captured surface; present for area recordings.
struct CropRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The placement of one frame: which pixels of the frame are read (crop), at which size they are
// drawn (picture) and where in the output (offset). Everything outside the picture is black.
struct FramePlacement {
    std::int32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;
    std::int32_t picture_width = 0, picture_height = 0;
    std::int32_t offset_x = 0, offset_y = 0;
    friend bool operator==(const FramePlacement&, const FramePlacement&) = default;

    // The pixels written by the picture; the picture's size clipped to the output.
    std::int32_t destination_width(std::int32_t output_width) const;
    std::int32_t destination_height(std::int32_t output_height) const;
};

// Empty when the crop leaves no pixel of the frame: such a frame is skipped, not a failure.
// `logical_scale` is the display's scale when the take is recorded at its logical size, else 1.
std::optional<FramePlacement> place_frame(std::int32_t frame_width, std::int32_t frame_height,
                                          const std::optional<CropRect>& crop, double logical_scale,
                                          std::int32_t output_width, std::int32_t output_height);

// A length made fit for 4:2:0 pictures: truncated to even, and 2 when that leaves less than 3.
std::int32_t even_length(std::int64_t length);

}  // namespace vx::platform::encode
