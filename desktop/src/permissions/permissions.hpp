#pragma once
// The privacy permissions the pages ask about. The desktop keeps no per-program consent for the
// screen, the camera or the microphone, so every answer is "granted" and no privacy page opens.
#include <string_view>

#include "desktop/src/core/app.hpp"

namespace vx::permissions {

// Whether the system keeps a device ("camera", "microphone") off for this program: never here.
bool privacy_device_off(std::string_view device);

void bind_permission_commands(App& app);

}  // namespace vx::permissions
