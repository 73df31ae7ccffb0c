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

// Cameras only the web view has: its stand-in devices when a test program turns them on. The system
// lists none of them, so pages that weigh the system's list (camera-only takes) would never see one.
struct WebViewCameras {
    std::vector<RawDevice> cameras;
};

// WebKit's first stand-in camera, as the web view names it.
RawDevice web_view_mock_camera();

// Reads the sound server's sources and the video devices now, the web view's own cameras after the
// system's; a list that cannot be read is empty and its failure is logged.
DeviceLists list_devices(const std::vector<RawDevice>& web_view_cameras = {});

Json devices_json(const DeviceLists& lists);

}  // namespace vx::capture
