// The asset scheme `asset://localhost/<absolute path>`: files of the embedder's asset scope, streamed
// from their descriptor.
#include <gio/gunixinputstream.h>

#include "common/log/log.hpp"
#include "platform/shell/asset_file.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {

// The page gets the file's bytes or a failed load: the scheme path goes to open_asset with the
// policy check, and whatever comes back is either reported as an error or streamed.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<LinuxShell::Impl*>(data);
    VX_SHELL_ON_MAIN(shell);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string_view path = raw ? raw : "";
    // Without a policy this yields false for every path, so an embedder that sets none serves no
    // assets.
    auto allowed = [&shell](const std::filesystem::path& file_path) {
        return shell.embedder.policy && shell.embedder.policy->asset_allowed(file_path);
    };
    auto file = open_asset(path, allowed);
    if (!file) {
        // Only a scope refusal is logged; other failures reach just the page.
        if (file.error() == kOutsideScope) {
            log::get("vestrolux_lib::shell")->warn("shell: asset outside the scope refused: {}", path);
        }
        return finish_error(request, file.error());
    }
    // The stream takes the descriptor over.
    auto stream = glib::adopt(g_unix_input_stream_new(file->fd.release(), TRUE));
    // The type follows the name in real_path, not the text the page asked for.
    finish_with_stream(request, 200, content_type_for(file->real_path.filename().string()), stream.get(),
                       static_cast<gint64>(file->size));
}

}  // namespace vx::platform::shell
