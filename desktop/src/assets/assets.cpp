#include "assets/assets.hpp"

namespace vx::assets {

// Placeholder until the asset table is generated from the built pages.
Served serve(std::string_view) {
    return {"text/html; charset=utf-8",
            "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Vestrolux</title></head>"
            "<body><div id=\"root\"></div></body></html>",
            true};
}

}  // namespace vx::assets
