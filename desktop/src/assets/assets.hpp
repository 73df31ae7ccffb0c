#pragma once
// The pages, scripts, styles, pictures and fonts compiled into the program, served to the windows
// under the app origin.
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

}  // namespace vx::assets
