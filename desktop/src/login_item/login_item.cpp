#include "desktop/src/login_item/login_item.hpp"

#include "common/log/log.hpp"

namespace vx::login_item {

void sync_login_item(platform::autostart::Autostart& autostart, const std::string& program_path) {
    auto named = autostart.entry_program();
    if (!named || *named == program_path) return;
    // Only the person turns the entry on or off; moving the program keeps what they chose.
    if (auto done = autostart.repoint(program_path); !done)
        log::get("vestrolux_lib::login_item")
            ->warn("login item: could not point it at {}: {}", program_path, done.error());
}

void sync_login_item() {
    auto path = platform::autostart::own_program_path();
    if (!path) return;
    auto autostart = platform::autostart::Autostart::for_user();
    sync_login_item(autostart, *path);
}

}  // namespace vx::login_item
