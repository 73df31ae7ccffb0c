/*
 * Builds the query text that tells an overlay page its display, its mode and its place. Both query
 * builders encode the caller's word, share one helper for the frame, and append optional flags
 * last. No state is kept between calls.
 */
#include "desktop/src/capture/overlay_query.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace vx::capture {

// Works byte by byte, so "a&b" becomes "a%26b" and a two-byte UTF-8 letter becomes two escapes.
std::string percent_encode(std::string_view text) {
    std::string out;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
            continue;
        }
        out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return out;
}

std::string coordinate_text(double value) {
    // Negative zero also compares equal to 0, so it never prints as "-0".
    if (value == 0) return "0";
    if (value == std::trunc(value)) return fmt::format("{:.0f}", value);
    auto text = fmt::format("{}", value);
    if (text.find_first_of("eE") == std::string::npos) return text;
    // Shortest digits, laid out without an exponent.
    for (int precision = 1; precision <= 340; ++precision) {
        // 0.00001 first formats as "1e-05"; precisions 1 to 4 read back as 0, and 5 gives
        // "0.00001". The smallest double needs 324 places, within the limit of 340.
        auto candidate = fmt::format("{:.{}f}", value, precision);
        if (std::strtod(candidate.c_str(), nullptr) == value) return candidate;
    }
    return text;
}

namespace {

std::string place(const Rect& frame) {
    return fmt::format("x={}&y={}&w={}&h={}", coordinate_text(frame.x), coordinate_text(frame.y),
                       coordinate_text(frame.width), coordinate_text(frame.height));
}

}  // namespace

std::string region_query(const OverlayDisplay& display, std::string_view flow, bool blind, bool focus) {
    auto query = fmt::format("display={}&flow={}&{}", display.id, percent_encode(flow), place(display.frame));
    if (blind) query += "&blind=1";
    if (focus) query += "&focus=1";
    return query;
}

std::string picker_query(const OverlayDisplay& display, std::string_view capture_kind, bool include_own, bool focus) {
    // include_own is written out as true or false, while focus appears only when set.
    auto query = fmt::format("display={}&capture={}&includeOwnWindows={}&{}", display.id, percent_encode(capture_kind),
                             include_own, place(display.frame));
    if (focus) query += "&focus=1";
    return query;
}

}  // namespace vx::capture
