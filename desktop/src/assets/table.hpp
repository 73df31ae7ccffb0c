#pragma once
// The asset table generated at build time from the built pages (asset-pack). Entries are sorted by
// path, byte by byte, so lookups are binary searches.
#include <cstddef>
#include <span>
#include <string_view>

namespace vx::assets {

struct PackedAsset {
    std::string_view path;    // "/index.html", "/windows/region.html", "/assets/region-1a2b3c4d.js"
    std::string_view brotli;  // the asset's bytes, Brotli-compressed
    std::size_t size;         // bytes after decompression
};

std::span<const PackedAsset> packed_assets();

// "'sha256-<base64>'" of every script module, in path order.
std::span<const std::string_view> script_hashes();

// The default window icon: 32 × 32 pixels, RGBA, row by row from the top.
std::string_view window_icon_rgba();

}  // namespace vx::assets
