#include "desktop/src/program/assembly.hpp"

#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/appearance/system_accent.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/edits/commands.hpp"
#include "desktop/src/program/run_events.hpp"
#include "desktop/src/media/commands.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/move.hpp"
#include "desktop/src/notify/hooks.hpp"
#include "desktop/src/permissions/permissions.hpp"
#include "desktop/src/program/core_commands.hpp"
#include "desktop/src/shortcuts/actions.hpp"
#include "desktop/src/shortcuts/commands.hpp"
#include "desktop/src/shortcuts/grab_service.hpp"
#include "desktop/src/program/start_args.hpp"
#include "desktop/src/store/commands.hpp"

namespace vx::program {

void register_states(App& app) {
    app.states().manage(std::make_shared<RunState>());
    app.states().manage(std::make_shared<config::AssetScope>(app.paths()));
    app.states().manage(std::make_shared<media::MediaMove>());
    app.states().manage(std::make_shared<media::PickedFolders>());
    app.states().manage(std::make_shared<OpenedFiles>());
    appearance::register_appearance_states(app);
    app_windows::register_app_windows_states(app);
    app.states().manage(std::make_shared<notify::NoticeCenter>(notify::program_notice_hooks(app)));
    app.states().manage(std::make_shared<shortcuts::Bindings>(
        shortcuts::grab_service(),
        [&app](std::string_view action, bool pressed) { shortcuts::on_hold_shortcut(app, action, pressed); }));
    app.states().manage(std::make_shared<shortcuts::EscapeHolders>());
}

void bind_commands(App& app) {
    store::bind_store_commands(app);
    edits::bind_edits_commands(app);
    app_windows::bind_app_windows_commands(app);
    media::bind_media_commands(app);
    notify::bind_notify_commands(app);
    shortcuts::bind_shortcut_commands(app);
    permissions::bind_permission_commands(app);
    bind_core_commands(app);
}

}  // namespace vx::program
