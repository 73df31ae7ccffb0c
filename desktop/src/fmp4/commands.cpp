/*
 * Serves `media_repair_fragments`: the name must pass check_media_name before repair_fragments
 * opens the resulting path, a failure of either ends the command, and the rewritten count is the
 * reply.
 */
#include "desktop/src/fmp4/commands.hpp"

#include "desktop/src/fmp4/boxes.hpp"
#include "desktop/src/media/names.hpp"

namespace vx::fmp4 {

namespace {

Outcome media_repair_fragments(Invocation& in, media::MediaDir& media) {
    auto path = VX_TRY(media::check_media_name(media, in.text("name")));
    auto fixed = VX_TRY(repair_fragments(path));
    return Json(fixed);
}

}  // namespace

void bind_fmp4_commands(App& app) {
    app.commands().bind("media_repair_fragments", with_state<media::MediaDir>("media", media_repair_fragments));
}

}  // namespace vx::fmp4
