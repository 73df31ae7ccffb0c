#include "desktop/src/media/text.hpp"

#include <fmt/format.h>

#include "common/text/text.hpp"

namespace vx::media {

std::string lossy_utf8(std::string_view bytes) { return text::utf8_or_replacement(bytes); }

std::string quoted_literal(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        const auto step = text::decode_utf8(bytes, at);
        at += step.length;
        switch (step.code) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            default: break;
        }
        const bool control = step.code < 0x20 || (step.code >= 0x7F && step.code <= 0x9F);
        if (control) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(step.code));
        else text::append_utf8(out, step.code);
    }
    out += '"';
    return out;
}

}  // namespace vx::media
