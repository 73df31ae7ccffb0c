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
#include "platform/encode/compose_effects.hpp"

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
    friend bool operator==(const PictureLayer&, const PictureLayer&) = default;
};

// Layers composed together onto a clear frame and drawn as one picture: a transition mixes a clip's
// pictures in as a whole, so its fade or shape falls on what they make together, not on each.
struct GroupLayer {
    std::vector<std::variant<VideoLayer, PictureLayer>> layers;
    platform::encode::LayerPlacement placement;  // `from` is the whole frame; `to` by default too
    bool whole_frame = false;                     // no `to` given
    platform::encode::PictureEffect effect;       // a turn, a blur or tiles, when the transition has one
};

using Layer = std::variant<VideoLayer, PictureLayer, GroupLayer>;

struct FrameDescription {
    double time_s = 0;
    double duration_s = 0;
    bool key = false;
    std::vector<Layer> layers;
};

// Reads a description from its JSON text:
//   {"time": s, "duration": s, "key": bool, "layers": [
//     {"kind": "video", "source": id, "time": s, "from": [x, y, w, h]?, "to": [x, y, w, h],
//      "opacity": 0..1?, "mask": "none" | "rounded" | "circle"?, "radius": px?, "clip": [x, y, w, h]?,
//      "outside": bool?, "mirror": bool?},
//     {"kind": "picture", "id": id, "to": [x, y, w, h], "opacity": 0..1?},
//     {"kind": "group", "layers": [video and picture layers], "to": [x, y, w, h]?, "opacity": 0..1?,
//      "mask": …?, "radius": px?, "clip": [x, y, w, h]?, "outside": bool?,
//      "turn": degrees?, "blur": [width, height, radius]?, "tiles": [[x, y, w, h], …]?}]}
// A mask's `clip` is its own outline when it is not `to`; `outside` keeps what lies outside it.
// A group's `turn` is clockwise about the middle of its `to`; its `blur` reduces it to width × height
// and blurs it there by three box passes of `radius`; its `tiles` are the only boxes it shows in, and
// a tiled group is the whole frame. A group turns, blurs or is tiled without a mask, and is tiled alone.
// Fails with a text that names what it could not read: "the export cannot draw this frame: …".
std::expected<FrameDescription, std::string> read_description(std::string_view json);

// The text every refusal starts with.
inline constexpr std::string_view kCannotDraw = "the export cannot draw this frame: ";

}  // namespace vx::compose
