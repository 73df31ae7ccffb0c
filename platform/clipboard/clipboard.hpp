#pragma once
// Putting a file on the desktop's clipboard so that a paste in a file manager copies it, and, for a PNG,
// so that programs that take pictures paste the picture itself.
//
// Thread: the main (GTK) thread only; the clipboard belongs to the event loop. The PNG's bytes are read
// from the file when a paste asks for them, so nothing large is held in memory.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::clipboard {

// The targets offered: "x-special/gnome-copied-files" ("copy\n<file URI>", a paste copies and never
// moves), "text/uri-list", and with `offer_png` "image/png" with the file's bytes.
std::vector<std::string> file_targets(bool offer_png);

// "copy\n" followed by the file's URI.
std::string copied_files_text(const std::filesystem::path& file);

// Replaces the clipboard's content; false when the clipboard refused it.
bool offer_file(const std::filesystem::path& file, bool offer_png);

// Whether the bytes begin as a PNG file does.
bool looks_like_png(std::string_view bytes);

// Replaces the clipboard's content with a picture that exists only in memory, offered as "image/png"
// with exactly these bytes, held until another program takes the clipboard over; false when the
// clipboard refused it.
bool offer_png(std::string png);

// What a paste would bring in: the files copied in a file manager by their `file:` addresses, else a
// picture as PNG bytes (empty when the clipboard holds neither).
struct Pasted {
    std::vector<std::string> file_uris;
    std::string png;
};

// The `file:` addresses of an "x-special/gnome-copied-files" text (its first line is the action, "copy"
// or "cut") or of a "text/uri-list" text (comment lines left out); other schemes are left out.
std::vector<std::string> pasted_file_uris(std::string_view target, std::string_view text);

// Reads the clipboard as a paste would: copied files first; without any, an "image/png" target's bytes
// as they are, else any picture GdkPixbuf reads, encoded as PNG. Asks the clipboard's owner without
// blocking the loop; `done` runs once on the main thread with what came.
void read_pasted(std::function<void(Pasted)> done);

}  // namespace vx::platform::clipboard
