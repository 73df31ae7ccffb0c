/*
 * Forwards events while the shell exists; the locked pointer keeps it alive during the call.
 */
#include "desktop/src/program/shell_events.hpp"

namespace vx::program {

void ShellEvents::emit(std::string_view event, std::string_view payload_json, std::optional<std::string_view> label) {
    if (auto shell = shell_.lock()) shell->emit(event, payload_json, label, std::nullopt);
}

}  // namespace vx::program
