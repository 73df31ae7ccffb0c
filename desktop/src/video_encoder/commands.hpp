#pragma once
// The pages' native H.264 encoder: the six `video_encoder_*` commands, and the ends of sessions that
// their page can no longer close (its window destroyed, its page loaded again, the program's exit).
#include <string>
#include <string_view>

#include "desktop/src/core/app.hpp"
#include "desktop/src/video_encoder/sessions.hpp"

namespace vx::video_encoder {

void register_video_encoder_states(App& app);
void bind_video_encoder_commands(App& app);
// The window's sessions end on the blocking pool.
void close_window_sessions(App& app, std::string_view label);
// Every session ends, its thread joined.
void close_sessions_at_exit(App& app);

}  // namespace vx::video_encoder
