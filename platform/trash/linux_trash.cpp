/*
 * Hands the path to GIO's trash call, waits for it to finish, and sorts a failure by its GIO error
 * code into no trash, cancelled or failed.
 */
#include "platform/trash/trash.hpp"

#include <gio/gio.h>

#include "platform/glib/glib.hpp"

namespace vx::platform::trash {

TrashOutcome move_to_trash(const std::filesystem::path& file) {
    auto handle = glib::adopt(g_file_new_for_path(file.c_str()));
    glib::Error error;
    if (g_file_trash(handle.get(), nullptr, glib::out(error))) return {TrashResult::moved, {}};
    // The lines below read the error's message, so an empty error is answered first.
    if (!error) return {TrashResult::failed, "unknown error"};
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
        return {TrashResult::no_trash, error->message};
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return {TrashResult::cancelled, error->message};
    return {TrashResult::failed, error->message};
}

}  // namespace vx::platform::trash
