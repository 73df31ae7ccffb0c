/*
 * Writes a colour as "#" followed by its red, green and blue bytes in hexadecimal, two digits
 * each, so {0, 122, 255} becomes "#007aff".
 */
#include "common/geometry/geometry.hpp"

#include "common/text/text.hpp"

namespace vx {

std::string hex_rgb(Rgba colour) {
    std::string out = "#";
    for (auto channel : {colour.red, colour.green, colour.blue}) text::append_hex(out, channel);
    return out;
}

}  // namespace vx
