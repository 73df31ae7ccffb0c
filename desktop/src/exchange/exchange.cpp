#include "desktop/src/exchange/exchange.hpp"

#include "desktop/src/exchange/bindings.hpp"
#include "desktop/src/exchange/picked.hpp"
#include "desktop/src/exchange/saved.hpp"

namespace vx::exchange {

void register_exchange_states(App& app) {
    app.states().manage(std::make_shared<Saved>());
    app.states().manage(std::make_shared<Picked>());
    app.states().manage(std::make_shared<Opened>());
    register_notice_stand_in(app);
    register_shell_dialogs(app);
}

void bind_exchange_commands(App& app) {
    bind_export_commands(app);
    bind_share_commands(app);
    bind_trash_commands(app);
    bind_file_commands(app);
    bind_clipboard_commands(app);
}

}  // namespace vx::exchange
