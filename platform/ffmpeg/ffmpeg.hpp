#pragma once
// FFmpeg's libraries are opened the first time the program uses one, not when it starts: linked in,
// they bring about a hundred libraries with them (codecs, their own dependencies), and the loader binds
// all their symbols before the first window can open. Every FFmpeg function the program calls has a
// definition here with the header's own signature (functions.inc lists them); its first call opens
// its library, under the soname the build was configured with, and looks the function up in it.
#include <expected>
#include <string>
#include <string_view>

namespace vx::platform::ffmpeg {

enum class Library { avutil, avcodec, avformat, avfilter, swscale, swresample };

// The soname the build was configured with, e.g. "libavcodec.so.59".
std::string_view soname(Library library);

// Opens every library now, so that a first recording, export or thumbnail does not wait for it;
// returns how long it took, or a text naming the library that could not be opened and why.
std::expected<double, std::string> load_all();

// `name` in `library`, the library opened on first use. Neither can be missing in a sound
// installation: when one is, the program ends with a message naming both, since no FFmpeg function
// has a way to say that it does not exist.
void* function(Library library, const char* name);

// The two steps of `function`, each with a text naming what is missing.
std::expected<void*, std::string> open_library(const std::string& soname);
std::expected<void*, std::string> find_function(void* handle, const std::string& soname, const char* name);

}  // namespace vx::platform::ffmpeg
