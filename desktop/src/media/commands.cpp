#include "desktop/src/media/commands.hpp"

#include "desktop/src/media/bindings.hpp"

namespace vx::media {

std::optional<std::string_view> visible_header(const Invocation& in, std::string_view name) {
    auto value = in.header(name);
    if (!value) return std::nullopt;
    for (char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 || byte > 126) && c != '\t') return std::nullopt;
    }
    return value;
}

void bind_media_commands(App& app) {
    bind_folder_commands(app);
    bind_library_commands(app);
    bind_write_command(app);
    bind_thumb_commands(app);
}

}  // namespace vx::media
