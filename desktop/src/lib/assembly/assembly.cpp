/*
 * Fills the app with its shared states and binds the store, edits and window commands to it.
 * `main` registers the states first; `allow_media_folder` looks up the `AssetScope` managed here.
 */
#include "lib/assembly/assembly.hpp"

#include "app_windows/builder.hpp"
#include "appearance/system_accent.hpp"
#include "config/config.hpp"
#include "edits/commands.hpp"
#include "lib/assembly/start_args.hpp"
#include "store/commands.hpp"

namespace vx {

void register_states(App& app) {
    app.states().manage(std::make_shared<config::AssetScope>(app.paths()));
    app.states().manage(std::make_shared<OpenedFiles>());
    appearance::register_appearance_states(app);
}

void bind_commands(App& app) {
    store::bind_store_commands(app);
    edits::bind_edits_commands(app);
    app_windows::bind_app_windows_commands(app);
}

}  // namespace vx
