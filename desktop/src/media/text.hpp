#pragma once
// The few text forms the media library needs: quoted values in failure messages and paths shown to
// pages. Paths are bytes on Linux; pages get UTF-8 with U+FFFD where the bytes are not UTF-8.
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::media {

// `"text"` with `\"`, `\\`, `\t`, `\r`, `\n` and `\u{hex}` for other control characters, so a value
// with quotes or line breaks cannot be mistaken for the message around it.
std::string quoted_literal(std::string_view text);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

inline std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace vx::media
