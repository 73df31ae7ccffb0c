#pragma once
// Saving a picture as a PNG file: written under a temporary name of its own, then renamed into place.
#include <filesystem>
#include <string_view>

#include "common/result/result.hpp"
#include "platform/image/image.hpp"

namespace vx::capture {

// The temporary name for `final_path`: a random part of its own, so concurrent screenshots of one
// name never share a file, and ".png.partial" at the end, so the folder clean-up finds leftovers.
std::filesystem::path partial_path_for(const std::filesystem::path& final_path, std::uint64_t nonce);

// Encodes, writes a new temporary file (created exclusively, never through a link), and renames it
// to `final_path`. Encoding failures are `capture` "png: …"; file failures `io`.
Result<void> write_png_file(platform::image::RgbaView picture, const std::filesystem::path& final_path);
// The same for a picture encoded already.
Result<void> write_png_file(std::string_view png, const std::filesystem::path& final_path);

}  // namespace vx::capture
