#pragma once
// The notice hooks the running program uses: its windows through the window shell, links and files
// through the desktop's own programs, the Settings section through the settings store.
#include "desktop/src/notify/center.hpp"

namespace vx::notify {

NoticeHooks program_notice_hooks(App& app);

}  // namespace vx::notify

namespace vx::notify {

// The start-up step: the registered `NoticeCenter` gets its identity (icon and server). Never fails.
void setup_notification_identity(App& app);

}  // namespace vx::notify
