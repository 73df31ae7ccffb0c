#pragma once
// The global-shortcut service of the running program: accelerator texts in the hotkey layer's syntax,
// registrations as key grabs on the X root window.
#include <memory>

#include "desktop/src/shortcuts/service.hpp"
#include "platform/hotkeys/hotkeys.hpp"

namespace vx::shortcuts {

// With no display every registration fails with the grabber's reason; parsing still works.
std::shared_ptr<ShortcutService> grab_service();

}  // namespace vx::shortcuts
