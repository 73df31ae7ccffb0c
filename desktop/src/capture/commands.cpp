/*
 * Sets up the capture side of the app in two steps: one call registers the shared states and the
 * window-built hook, the other binds the commands page by page code can invoke, `capture_devices`
 * among them.
 */
#include "desktop/src/capture/commands.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/capture/command_groups.hpp"
#include "desktop/src/capture/devices.hpp"
#include "desktop/src/capture/exclusion.hpp"
#include "desktop/src/capture/screen_access.hpp"

namespace vx::capture {
namespace {

Outcome capture_devices(Invocation&) { return devices_json(list_devices()); }

}  // namespace

void register_capture_states(App& app) {
    app.states().manage(std::make_shared<KeptScreen>());
    register_exclusion_state(app, [&app] {
        // Runs anew at each exclusion, so it follows main windows as they come and go; without a
        // builder state the list is empty and no handle counts as main.
        std::vector<std::uint64_t> handles;
        if (!app.states().find<app_windows::BuilderState>()) return handles;
        for (const auto& [label, handle] : app_windows::main_window_handles(app)) handles.push_back(handle);
        return handles;
    });
    leave_out_new_windows(app);
}

void bind_capture_commands(App& app) {
    bind_screenshot_commands(app);
    bind_icon_commands(app);
    bind_target_commands(app);
    app.commands().bind("capture_devices", capture_devices);
}

}  // namespace vx::capture
