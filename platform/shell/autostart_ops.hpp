#pragma once
// The start-at-login operations pages call ("autostart:enable", "autostart:disable",
// "autostart:is_enabled"): the autostart entry that starts this program with its login argument.
#include <expected>
#include <string>

#include "platform/autostart/autostart.hpp"
#include "platform/shell/operation_args.hpp"

namespace vx::platform::shell {

// `program` is the running program's path, or why it could not be read.
Checked<Json> enable_login_entry(autostart::Autostart& entry, const std::expected<std::string, std::string>& program);
Checked<Json> disable_login_entry(autostart::Autostart& entry);
Checked<Json> login_entry_enabled(const autostart::Autostart& entry);

}  // namespace vx::platform::shell
