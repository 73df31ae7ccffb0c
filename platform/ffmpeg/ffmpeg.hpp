#pragma once
// FFmpeg's libraries are opened the first time the program uses one, not when it starts: linked in,
// they bring some seventy libraries with them (codecs and their own dependencies), and the loader binds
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

// `name` in `library`, the library opened on first use. Neither can be missing in a sound
// installation: when one is, the program ends with a message naming the library and the function,
// since a call has no way to answer that its function does not exist.
void* function(Library library, const char* name);

// The two steps of `function`, each with a text naming what is missing.
std::expected<void*, std::string> open_library(const std::string& soname);
std::expected<void*, std::string> find_function(void* handle, const std::string& soname, const char* name);

}  // namespace vx::platform::ffmpeg
