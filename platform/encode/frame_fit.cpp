/*
 * Works out, in whole pixels, which part of a captured frame is read and where it lands in the
 * output. The crop is settled first, then the size the picture would have unscaled, then a shrink
 * factor and centring offsets. No state is kept between calls, so each frame is placed from its
 * arguments alone.
 */
#include "platform/encode/frame_fit.hpp"

#include <algorithm>
#include <cmath>

namespace vx::platform::encode {

std::int32_t even_length(std::int64_t length) {
    auto even = length - length % 2;
    // Zero, negative lengths and 3 all end at 2, while 1081 becomes 1080.
    return even < 3 ? 2 : static_cast<std::int32_t>(even);
}

// The clip matters because even_length never goes below 2: in an output one pixel wide the fitted
// picture can be 2 wide, and only 1 may be written.
std::int32_t FramePlacement::destination_width(std::int32_t output_width) const {
    return std::min(output_width - offset_x, picture_width);
}

std::int32_t FramePlacement::destination_height(std::int32_t output_height) const {
    return std::min(output_height - offset_y, picture_height);
}

namespace {

std::int64_t round_half_away(double value) { return static_cast<std::int64_t>(std::round(value)); }

}  // namespace

std::optional<FramePlacement> place_frame(std::int32_t frame_width, std::int32_t frame_height,
                                          const std::optional<CropRect>& crop, double logical_scale,
                                          std::int32_t output_width, std::int32_t output_height) {
    FramePlacement placement;
    placement.crop_width = frame_width;
    placement.crop_height = frame_height;
    if (crop) {
        // The inner max keeps the clamp's bounds in order for a negative frame size. A crop
        // starting past the right edge lands on frame_width, leaving width 0 and so no placement.
        placement.crop_x = std::clamp(crop->x, 0, std::max(frame_width, 0));
        placement.crop_y = std::clamp(crop->y, 0, std::max(frame_height, 0));
        placement.crop_width = std::min(frame_width - placement.crop_x, crop->width);
        placement.crop_height = std::min(frame_height - placement.crop_y, crop->height);
    }
    if (placement.crop_width < 1 || placement.crop_height < 1) return std::nullopt;

    std::int32_t base_width = placement.crop_width;
    std::int32_t base_height = placement.crop_height;
    if (logical_scale > 1) {
        // Only the base size shrinks; the crop keeps its captured pixels. At scale 2 a 2881-pixel
        // crop gives 1440.5, rounded to 1441, then 1440.
        base_width = even_length(std::max<std::int64_t>(round_half_away(placement.crop_width / logical_scale), 2));
        base_height = even_length(std::max<std::int64_t>(round_half_away(placement.crop_height / logical_scale), 2));
    } else {
        // A surface one pixel larger than the even output loses its last column or row rather than
        // being scaled by a hair, which would blur every pixel.
        if (placement.crop_width == output_width + 1) placement.crop_width = output_width;
        if (placement.crop_height == output_height + 1) placement.crop_height = output_height;
        base_width = placement.crop_width;
        base_height = placement.crop_height;
    }

    // With a logical scale the crop may still be larger than the picture here, so a match does not
    // mean a plain copy.
    if (base_width == output_width && base_height == output_height) {
        placement.picture_width = output_width;
        placement.picture_height = output_height;
        return placement;
    }
    double ratio_width = static_cast<double>(output_width) / base_width;
    double ratio_height = static_cast<double>(output_height) / base_height;
    double m = std::isnan(ratio_width) ? ratio_height : std::min(ratio_width, ratio_height);
    // Capping at 1 leaves small pictures at their own size. A 2560x1440 base in a 1920x1200 output
    // has ratios 0.75 and 0.833, so it is drawn at 1920x1080 with offset_y 60.
    m = std::min(m, 1.0);
    placement.picture_width = even_length(std::min<std::int64_t>(round_half_away(base_width * m), output_width));
    placement.picture_height = even_length(std::min<std::int64_t>(round_half_away(base_height * m), output_height));
    // Offsets stay even so the picture starts on a whole chroma sample in 4:2:0. With 6 free
    // pixels the half is 3, cut to 2, leaving 4 on the far side.
    auto even_half = [](std::int32_t free) {
        auto half = free / 2;
        return half - half % 2;
    };
    placement.offset_x = even_half(output_width - placement.picture_width);
    placement.offset_y = even_half(output_height - placement.picture_height);
    return placement;
}

}  // namespace vx::platform::encode
