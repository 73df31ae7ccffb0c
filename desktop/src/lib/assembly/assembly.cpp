#include "lib/assembly/assembly.hpp"

#include "app_windows/builder.hpp"
#include "config/config.hpp"
#include "lib/assembly/start_args.hpp"

namespace vx {

void register_states(App& app) {
    app.states().manage(std::make_shared<config::AssetScope>(app.paths()));
    app.states().manage(std::make_shared<OpenedFiles>());
}

void bind_commands(App& app) { app_windows::bind_app_windows_commands(app); }

}  // namespace vx
