#pragma once
// Shared copies: what another program receives as a file (from the clipboard, for instance) is never
// the capture itself but a copy alone in a fresh private folder of the temporary folder. The copies
// outlive the command; a later start removes folders older than a day.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "desktop/src/media/names.hpp"

namespace vx::exchange {

namespace fs = std::filesystem;

// $TMPDIR when it is a full path, else /tmp; looked up at each staging.
fs::path user_temp_folder();

// A random (version 4) UUID in its 36-character text form, from 16 random bytes.
std::string uuid_text(const std::array<std::uint8_t, 16>& random);

// Creates "vestrolux-share-<uuid>" in `base`, mode 0700 and always new (a name that exists draws another
// UUID), and answers the path `file_name` will have inside it. The file is not created.
Result<fs::path> make_unique_temp_folder(const fs::path& base, std::string_view file_name);

// Copies an open regular file to `clean_name` in a fresh share folder of the temporary folder.
Result<fs::path> copy_to_temp_folder(const fs::path& source, std::string_view clean_name);

// Resolves the media name (current folder, else the previous one), cleans `file_name` and copies.
Result<fs::path> stage_share_copy(const media::MediaDir& dir, std::string_view name, std::string_view file_name);

}  // namespace vx::exchange
