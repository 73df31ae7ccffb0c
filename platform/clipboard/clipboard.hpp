#pragma once
// Putting a file on the desktop's clipboard so that a paste in a file manager copies it, and, for a PNG,
// so that programs that take pictures paste the picture itself.
//
// Thread: the main (GTK) thread only; the clipboard belongs to the event loop. The PNG's bytes are read
// from the file when a paste asks for them, so nothing large is held in memory.
#include <filesystem>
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

}  // namespace vx::platform::clipboard
