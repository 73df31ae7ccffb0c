#pragma once
// Turning a finished stitch into a picture in the media folder.
#include <cstdint>
#include <filesystem>

#include "common/result/result.hpp"
#include "desktop/src/scroll/stitcher.hpp"

namespace vx::scroll {

struct PictureSize {
    std::uint32_t width = 0, height = 0;
};

// Adds the rows under the band of the last frame (the whole frame when nothing ever matched), then
// streams the spill file into `destination`'s ".partial" twin and moves it into place. A partial file
// left by a failure is the media folder's to clear. The caller drops the stitcher afterwards either way.
Result<PictureSize> write_stitched_picture(Stitcher& stitcher, const std::filesystem::path& destination);

}  // namespace vx::scroll
