/*
 * Passes the start-at-login operations to the autostart entry and turns the results into page
 * answers: JSON null after a change, the entry's state for the query, or a refusal ending in the
 * cause.
 */
#include "platform/shell/autostart_ops.hpp"

namespace vx::platform::shell {

Checked<Json> enable_login_entry(autostart::Autostart& entry, const std::expected<std::string, std::string>& program) {
    // Checked first, so an unknown program path leaves the entry untouched.
    if (!program) return std::unexpected(Refused{"could not start at login: " + program.error()});
    if (auto done = entry.enable(*program); !done)
        return std::unexpected(Refused{"could not start at login: " + done.error()});
    return nullptr;
}

Checked<Json> disable_login_entry(autostart::Autostart& entry) {
    if (auto done = entry.disable(); !done)
        return std::unexpected(Refused{"could not stop starting at login: " + done.error()});
    return nullptr;
}

Checked<Json> login_entry_enabled(const autostart::Autostart& entry) { return entry.is_enabled(); }

}  // namespace vx::platform::shell
