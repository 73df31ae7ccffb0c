#pragma once
// Inside the exchange module: each group of commands binds its own bodies, and the helpers they share.
#include <expected>
#include <filesystem>
#include <string_view>

#include "desktop/src/core/app.hpp"
#include "desktop/src/exchange/names.hpp"
#include "desktop/src/exchange/notices.hpp"
#include "desktop/src/media/bindings.hpp"
#include "desktop/src/media/start_duties.hpp"

namespace vx::exchange {

void bind_export_commands(App& app);
void bind_share_commands(App& app);
void bind_trash_commands(App& app);
void bind_file_commands(App& app);
void bind_clipboard_commands(App& app);

// The file dialogs through the window shell, found when a dialog is wanted.
void register_shell_dialogs(App& app);

// The export folder when it is an existing folder that passes the write probe; else `folder` with its
// path as the whole message (the library's saves show "cannot reach {path}"), or, `with_cause`, the
// path followed by ": " and the system's reason (pages that show the message as it is).
Result<std::filesystem::path> ensure_export_folder_writable(const media::ExportFolder& dir, bool with_cause = false);

// The notice that announces a saved file; its button reveals it.
Notice export_notice(ExportNoticeKind kind, const std::filesystem::path& saved_file, std::string_view origin);

// Shows the file selected in the file manager; `invalid` "show in the file manager: {}" otherwise.
// Blocks for at most the platform's time limit: never call it on the main thread.
Result<void> reveal_in_file_manager(const std::filesystem::path& file);

}  // namespace vx::exchange
