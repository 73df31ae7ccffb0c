#pragma once
// The thumbnail cache: JPEG pictures the pages make for library cards, kept by name in one folder that
// pages load through the asset protocol. Nothing here decodes them.
#include <filesystem>

#include "desktop/src/core/app.hpp"

namespace vx::media {

// The managed state: the thumbnails folder, "thumbs" in the cache folder; fixed after start.
struct ThumbsDir {
    std::filesystem::path folder;
};

// A media name that ends in ".jpg", joined to the folder; `invalid` failures otherwise.
Result<std::filesystem::path> thumb_path(const std::filesystem::path& folder, std::string_view name);

// Set-up: creates the folder, allows it in the asset scope and registers `ThumbsDir`.
Result<void> setup_thumbs_folder(App& app);

}  // namespace vx::media
