#pragma once
// The pages, scripts, styles, pictures and fonts compiled into the program, served to the windows
// under the app origin.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx::assets {

struct Served {
    std::string content_type;  // chosen from the path's extension
    std::string body;          // the asset's bytes, decompressed
    bool is_html = false;      // HTML answers carry the security policy header
};

// A page's request path under the app origin (without the query): the asset; else the path followed by
// "/index.html"; else the studio page.
Served serve(std::string_view path);

// The asset at exactly `path`, decompressed; nothing when the table has no such path.
std::optional<std::string> read(std::string_view path);

// The content type for a path's extension; "application/octet-stream" for extensions pages never use.
std::string_view content_type_for(std::string_view path);

// "'sha256-<base64>'" of every script module, for the pages' `script-src`.
std::span<const std::string_view> script_hashes();

}  // namespace vx::assets
