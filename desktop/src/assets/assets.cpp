/*
 * Looks up packed assets by path and returns them decompressed. `read` takes only an exact path,
 * while `serve` strips the query and fragment and then falls back from the path to its folder
 * page, the studio page and finally a built-in placeholder, so it has an answer for any path.
 * Nothing is cached: each hit is decompressed again into a string of its own.
 */
#include "desktop/src/assets/assets.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <brotli/decode.h>

#include "common/log/log.hpp"
#include "desktop/src/assets/table.hpp"

namespace vx::assets {
namespace {

constexpr std::string_view kStudioPage = "/index.html";

// No extension here is the ending of another, so the order does not matter. Keep the count equal
// to the list: a larger one would leave an empty extension, which every name ends with.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".webp", "image/webp"},
    {".png", "image/png"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
}};

// The lower bound is the first entry not below `path`, which may be a neighbour: "/index.htm" can
// land on "/index.html". The equality check turns that into a miss.
const PackedAsset* find(std::string_view path) {
    const auto assets = packed_assets();
    const auto found = std::ranges::lower_bound(assets, path, {}, &PackedAsset::path);
    if (found == assets.end() || found->path != path) return nullptr;
    return &*found;
}

std::string decompress(const PackedAsset& asset) {
    std::string bytes(asset.size, '\0');
    // Goes in as the room available in `bytes` and comes back as the number of bytes written.
    std::size_t decoded_size = bytes.size();
    const auto result =
        BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const std::uint8_t*>(asset.brotli.data()),
                                &decoded_size, reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
        // The table is built with the program, so this is a broken build, never a user's input.
        log::get("vestrolux_lib::assets")
            ->error("assets: {} does not decompress to its {} bytes", asset.path, asset.size);
        // A stream that decodes to 80 bytes where 100 were promised is cut to 80, without zero
        // padding; a failed one becomes an empty body.
        bytes.resize(result == BROTLI_DECODER_RESULT_SUCCESS ? decoded_size : 0);
    }
    return bytes;
}

// Type and HTML flag follow the path of the asset found, not the one requested, so a folder
// request answered by its "index.html" counts as HTML.
Served served(const PackedAsset& asset) {
    const auto type = content_type_for(asset.path);
    return {std::string(type), decompress(asset), asset.path.ends_with(".html")};
}

// The studio page for builds without pages (native-only builds), so a window still shows something.
Served placeholder_page() {
    return {
        "text/html; charset=utf-8",
        "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Vestrolux Studio</title></head>" "<body><div id=\"root\"></div></body></html>",
        true};
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    // Without a slash, `rfind` gives `npos` and adding one wraps to zero, so the whole path is
    // taken as the name.
    const auto name = path.substr(path.rfind('/') + 1);
    for (const auto& [extension, type] : kContentTypes)
        if (name.ends_with(extension)) return type;
    return "application/octet-stream";
}

std::optional<std::string> read(std::string_view path) {
    const auto* asset = find(path);
    if (!asset) return std::nullopt;
    return decompress(*asset);
}

Served serve(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    if (const auto* asset = find(path)) return served(*asset);

    // "/windows" and "/windows/" both become "/windows/index.html", and an empty path becomes
    // "/index.html".
    const std::string folder_page = std::string(path) + (path.ends_with('/') ? "index.html" : "/index.html");
    if (const auto* asset = find(folder_page)) return served(*asset);

    log::get("vestrolux_lib::assets")->debug("assets: no asset at {}; serving the studio page", path);
    if (const auto* studio = find(kStudioPage)) return served(*studio);
    return placeholder_page();
}

}  // namespace vx::assets
