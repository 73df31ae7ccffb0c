#include "platform/trash/trash.hpp"

#include <gio/gio.h>

#include <memory>

namespace vx::platform::trash {

TrashOutcome move_to_trash(const std::filesystem::path& file) {
    std::unique_ptr<GFile, decltype(&g_object_unref)> handle(g_file_new_for_path(file.c_str()), &g_object_unref);
    GError* raw_error = nullptr;
    if (g_file_trash(handle.get(), nullptr, &raw_error)) return {TrashResult::moved, {}};
    std::unique_ptr<GError, decltype(&g_error_free)> error(raw_error, &g_error_free);
    if (!error) return {TrashResult::failed, "unknown error"};
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
        return {TrashResult::no_trash, error->message};
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return {TrashResult::cancelled, error->message};
    return {TrashResult::failed, error->message};
}

}  // namespace vx::platform::trash
