/*
 * Picks a program for a file from the file's name and launches it through GIO. The content type is
 * guessed first, then the programs claiming that type are listed, and one entry of that list is
 * chosen and given the file.
 */
#include <gio/gio.h>

#include "platform/glib/glib.hpp"
#include "platform/launch/open_file.hpp"

namespace vx::platform::launch {
namespace {

// The desktop's default for the type when it claims the type itself, else the first program that does.
GAppInfo* exact_handler(const char* type, GList* claimed) {
    // The default is released on return, so the equal list entry is returned in its place. The
    // result is borrowed and valid only while the claimed list lives.
    auto chosen = glib::adopt(g_app_info_get_default_for_type(type, FALSE));
    for (GList* item = claimed; item; item = item->next) {
        if (chosen && g_app_info_equal(chosen.get(), G_APP_INFO(item->data))) return G_APP_INFO(item->data);
    }
    return claimed ? G_APP_INFO(claimed->data) : nullptr;
}

}  // namespace

std::expected<void, OpenRefusal> open_with_type_handler(const std::string& path) {
    gboolean uncertain = FALSE;
    glib::Chars type(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
    if (!type || uncertain || g_content_type_is_unknown(type.get())) return std::unexpected(OpenRefusal::no_handler);
    glib::ObjectList claimed(g_app_info_get_recommended_for_type(type.get()));
    GAppInfo* handler = exact_handler(type.get(), claimed.get());
    if (!handler) return std::unexpected(OpenRefusal::no_handler);
    auto file = glib::adopt(g_file_new_for_path(path.c_str()));
    // A one-element list on the stack; it borrows the file, so it must not be freed with the GList
    // functions.
    GList files{file.get(), nullptr, nullptr};
    glib::Error error;
    if (!g_app_info_launch(handler, &files, nullptr, glib::out(error))) return std::unexpected(OpenRefusal::failed);
    return {};
}

}  // namespace vx::platform::launch
