#pragma once
// Start at login: the start-up step that keeps an existing autostart entry pointing at this program.
#include "platform/autostart/autostart.hpp"

namespace vx::login_item {

// An entry that names another program (the program moved, or was updated into another folder) is
// pointed at `program_path`; no entry stays no entry. Never fails: a problem is logged.
void sync_login_item(platform::autostart::Autostart& autostart, const std::string& program_path);
// The same for this user's entry and this program.
void sync_login_item();

}  // namespace vx::login_item
