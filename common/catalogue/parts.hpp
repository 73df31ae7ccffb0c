#pragma once
// The catalogue's entries, kept in four files by area; catalogue.cpp joins them in catalogue order.
#include <span>

#include "common/catalogue/catalogue.hpp"

namespace vx::catalogue::parts {

std::span<const ToolSpec> library_tools();     // vestrolux_status .. trash_item
std::span<const ToolSpec> capture_tools();     // capture_screenshot .. discard_recording
std::span<const ToolSpec> edit_tools();        // describe_recording .. export_subtitles
std::span<const ToolSpec> screenshot_tools();  // annotate_screenshot .. set_teleprompter

}  // namespace vx::catalogue::parts
