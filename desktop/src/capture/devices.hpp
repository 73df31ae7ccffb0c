#pragma once
// Microphones and cameras as pages list them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/core/dispatch.hpp"

namespace vx::capture {

struct CaptureDevice {
    std::string id;
    std::string name;
    bool isDefault = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> maxSize;
    friend bool operator==(const CaptureDevice&, const CaptureDevice&) = default;
};

struct RawDevice {
    std::string id;
    std::string name;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> maxSize;
};

// Empty and repeated ids dropped, names trimmed (the fallback when empty, at most 120 characters),
// the default first.
std::vector<CaptureDevice> finish_device_list(const std::vector<RawDevice>& raw,
                                              const std::optional<std::string>& default_id,
                                              std::string_view fallback_name);

struct DeviceLists {
    std::vector<CaptureDevice> microphones;
    std::vector<CaptureDevice> cameras;
};

// Reads the sound server's sources and the video devices now; a list that cannot be read is empty
// and its failure is logged.
DeviceLists list_devices();

Json devices_json(const DeviceLists& lists);

}  // namespace vx::capture
