#pragma once
// The queries of the area-picker and window-picker pages: which display each covers, where it lies
// and how the picking was asked for. Page-given words are percent-encoded, so a word holding "&",
// "=", "#" or "%" cannot add keys or cut the display's place off the query.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/geometry/geometry.hpp"

namespace vx::capture {

// Every byte except ASCII letters, digits and "-._~" as %XX.
std::string percent_encode(std::string_view text);

// The shortest decimal that reads back as the same number, no exponent, no fraction when whole.
std::string coordinate_text(double value);

struct OverlayDisplay {
    std::uint32_t id = 0;
    Rect frame;
};

// "display=…&flow=…&x=…&y=…&w=…&h=…", then "&blind=1" and "&focus=1" when they apply.
std::string region_query(const OverlayDisplay& display, std::string_view flow, bool blind, bool focus);
// "display=…&capture=…&includeOwnWindows=true|false&x=…&y=…&w=…&h=…", then "&focus=1".
std::string picker_query(const OverlayDisplay& display, std::string_view capture_kind, bool include_own, bool focus);

}  // namespace vx::capture
