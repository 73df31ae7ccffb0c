#pragma once
// How captures leave and enter the library: the export folder, exports and saved downloads, shared
// copies, clipboard copies, the share sheet, picked and opened files and their import, the Trash,
// deleting, the sound-track probe and showing a file in the file manager.
#include "desktop/src/core/app.hpp"

namespace vx::exchange {

// `Saved`, `Picked`, `Opened` and the notice stand-in.
void register_exchange_states(App& app);

void bind_exchange_commands(App& app);

}  // namespace vx::exchange
