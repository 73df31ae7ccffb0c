#pragma once
// Inside the media module: each group of commands binds its own bodies.
#include <expected>

#include "desktop/src/core/app.hpp"

namespace vx::media {

void bind_folder_commands(App& app);
void bind_library_commands(App& app);
void bind_write_command(App& app);
void bind_thumb_commands(App& app);

// A request header counts only when it is visible ASCII (or tabs).

}  // namespace vx::media
