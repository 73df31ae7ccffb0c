/*
 * Binds all media library commands by calling the binder of each group.
 */
#include "desktop/src/media/commands.hpp"

#include "desktop/src/media/bindings.hpp"

namespace vx::media {

void bind_media_commands(App& app) {
    bind_folder_commands(app);
    bind_library_commands(app);
    bind_write_command(app);
    bind_thumb_commands(app);
}

}  // namespace vx::media
