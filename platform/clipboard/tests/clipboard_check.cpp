// Under a display: offers a file on the clipboard, then lets `xclip`, a second program, read the
// targets and each target's bytes while this program's loop answers it. Prints what xclip read as
// "<target>\t<bytes as hex>" lines; the script beside it compares them with the file.
//
//   clipboard_check <file> <png: 0|1> <out folder>
//
// With "read", reads what a paste would bring in while another program owns the clipboard: the file
// addresses one a line into <out folder>/uris, the picture's PNG bytes into <out folder>/png.
//
//   clipboard_check read <out folder>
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

int read_pasted(const std::string& out) {
    bool done = false;
    vx::platform::clipboard::Pasted pasted;
    vx::platform::clipboard::read_pasted([&](vx::platform::clipboard::Pasted what) {
        pasted = std::move(what);
        done = true;
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    std::ofstream uris(out + "/uris");
    for (const auto& uri : pasted.file_uris) uris << uri << '\n';
    std::ofstream(out + "/png", std::ios::binary) << pasted.png;
    return 0;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc == 3 && std::string(argv[1]) == "read") return read_pasted(argv[2]);
    if (argc != 4) return 2;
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
