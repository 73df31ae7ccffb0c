// Under a display: offers a file on the clipboard, then lets `xclip`, a second program, read the
// targets and each target's bytes while this program's loop answers it. Prints what xclip read as
// "<target>\t<bytes as hex>" lines; the script beside it compares them with the file.
//
//   clipboard_check <file> <png: 0|1> <out folder>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard.hpp"

namespace {

// Runs xclip while the main loop turns, so this program can answer its selection requests.
bool read_with_xclip(const std::string& target, const std::string& into) {
    std::string command = "xclip -o -selection clipboard -t '" + target + "' > '" + into + "'";
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"), command.data(), nullptr};
    GPid pid = 0;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr))
        return false;
    struct Wait {
        bool done = false;
        int status = 0;
    } wait;
    g_child_watch_add(
        pid,
        +[](GPid, gint status, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            w->done = true;
            w->status = status;
        },
        &wait);
    while (!wait.done) g_main_context_iteration(nullptr, TRUE);
    g_spawn_close_pid(pid);
    return g_spawn_check_wait_status(wait.status, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    gtk_init(&argc, &argv);
    const std::string file = argv[1];
    const bool png = std::string(argv[2]) == "1";
    const std::string out = argv[3];
    if (!vx::platform::clipboard::offer_file(file, png)) return 1;
    if (!read_with_xclip("TARGETS", out + "/TARGETS")) return 1;
    for (const auto& target : vx::platform::clipboard::file_targets(png)) {
        std::string name = target;
        for (auto& c : name)
            if (c == '/') c = '_';
        if (!read_with_xclip(target, std::string(out).append("/").append(name))) return 1;
    }
    return 0;
}
