#pragma once
// Where the drawing layers go: one over each monitor the recorded surface overlaps, labelled by the
// monitor's place in the list (also counting monitors that get none), with the query its page reads.
#include <span>
#include <string>
#include <vector>

#include "common/geometry/geometry.hpp"

namespace vx::ink {

struct LayerPlan {
    std::string label;  // "ink-" and the monitor's index
    Rect monitor;       // the frame the layer covers, desktop coordinates
    Rect covered;       // the part of the recorded surface on this monitor
    std::string query;  // "x=…&y=…&w=…&h=…&sx=…&sy=…&sw=…&sh=…"
};

std::string layer_label(std::size_t index);
// The monitor's frame, then the surface's offset from the monitor and its whole size (not cut to the
// monitor), each number in its shortest decimal form.
std::string layer_query(const Rect& monitor, const Rect& surface);
// A monitor that only touches the surface along an edge gets no layer.
std::vector<LayerPlan> plan_layers(std::span<const Rect> monitors, const Rect& surface);
// How a frame reads in the log: "Frame { x: 0, y: 0, width: 1920, height: 1080 }".
std::string frame_text(const Rect& frame);

}  // namespace vx::ink
