#pragma once
#include "desktop/src/core/app.hpp"

namespace vx::media {

// Every command of the media library: the captures folder (`media_dir`, `media_folder*`, with
// `media_folder_use`), the library (`media_list`, `media_usage`, `media_copy`, `media_stat`,
// `media_read`, `media_locate`, `media_write`) and the thumbnails (`thumb_*`).
void bind_media_commands(App& app);

}  // namespace vx::media
