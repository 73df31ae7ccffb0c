#pragma once
// How captures leave and enter the library: the export folder, exports and saved downloads, shared
// copies, clipboard copies, the share sheet, picked and opened files and their import, the Trash,
// deleting, the sound-track probe and showing a file in the file manager.
#include <string>
#include <string_view>

#include "desktop/src/core/app.hpp"

namespace vx::exchange {

// `Saved`, `Picked`, `Opened` and the notice stand-in.
void register_exchange_states(App& app);

void bind_exchange_commands(App& app);

// What a page may show in the file manager through the shell's opener: a file in the captures
// folders or the export folder (or one of those folders), a saved export, or a picked file. Any other
// path, and one that does not exist, gets one refusal ("not a file Vestrolux can show: {}"), so a page
// cannot probe the disk. Reveals on the calling thread: call it from a worker, never the GTK thread.
Result<void> reveal_item_for_page(App& app, const std::string& path);

// The hidden partial files that saves interrupted by the last run's end left in the export folder;
// run at start, before any save can begin. Logs how many went.
void remove_export_leftovers(App& app);

// A window whose page went away (closed, or loading again) can no longer finish the saves it was
// writing in pieces: their hidden partial files are removed.
void end_window_saves(App& app, std::string_view label);

}  // namespace vx::exchange
