#pragma once
// Capture devices of the system: the sound server's sources (PulseAudio) and video capture devices
// (V4L2). Read on each call; nothing is kept.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::devices {

struct Source {
    std::string id;    // the source's name
    std::string name;  // its description, as the web view labels it
};

struct Sources {
    std::vector<Source> sources;  // monitors of outputs left out
    std::optional<std::string> default_id;
};

// Never starts a sound server; gives up after a bounded wait.
std::expected<Sources, std::string> microphones();

struct Camera {
    std::string id;    // the /dev/v4l/by-id link, else the device node
    std::string name;  // the driver's card name
    std::optional<std::pair<std::uint32_t, std::uint32_t>> max_size;
};

std::expected<std::vector<Camera>, std::string> cameras();

}  // namespace vx::platform::devices
