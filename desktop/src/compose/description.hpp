#pragma once
// What one exported frame shows, as the page describes it: its time, whether it is a key frame, and
// its layers bottom to top. A video layer names a source, the source time of the frame it shows, and
// where that frame's part goes; a picture layer names a picture the page drew once and sent by id.
// Reading refuses anything it does not know (a layer kind, a field, a mask), so that an export this
// program cannot draw fails with a text saying why instead of showing a different picture.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/encode/compose.hpp"

namespace vx::compose {

struct VideoLayer {
    std::string source;
    double time_s = 0;
    platform::encode::LayerPlacement placement;  // `from` empty: the whole frame
    bool whole_frame = false;                     // no `from` given
};

struct PictureLayer {
    std::string id;
    platform::encode::ComposeRect to;
    double opacity = 1;
};

using Layer = std::variant<VideoLayer, PictureLayer>;

struct FrameDescription {
    double time_s = 0;
    double duration_s = 0;
    bool key = false;
    std::vector<Layer> layers;
};

// Reads a description from its JSON text:
//   {"time": s, "duration": s, "key": bool, "layers": [
//     {"kind": "video", "source": id, "time": s, "from": [x, y, w, h]?, "to": [x, y, w, h],
//      "opacity": 0..1?, "mask": "none" | "rounded" | "circle"?, "radius": px?, "mirror": bool?},
//     {"kind": "picture", "id": id, "to": [x, y, w, h], "opacity": 0..1?}]}
// Fails with a text that names what it could not read: "the export cannot draw this frame: …".
std::expected<FrameDescription, std::string> read_description(std::string_view json);

// The text every refusal starts with.
inline constexpr std::string_view kCannotDraw = "the export cannot draw this frame: ";

}  // namespace vx::compose
