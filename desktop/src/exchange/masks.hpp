#pragma once
// The subject masks cut from captures live in their own cache folder; removing a capture removes them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/core/app.hpp"

namespace vx::exchange {

// The managed state of the subject-masks folder, "subject-masks" in the cache folder. Fixed for the run.
struct MasksDir {
    std::filesystem::path folder;
};

// The key of one version of a picture: "{name}-{bytes}-{modified_ms}".
std::string mask_key(std::string_view name, std::uint64_t bytes, std::uint64_t modified_ms);

// Whether `file` is a mask file of the picture `name`: its key (any size and time) followed by ".png",
// ".none" or ".png.partial". Matching the key's digits, not only the name and a dash, keeps "a.png"
// from claiming the masks of "a.png-2.png".
bool is_mask_file_of(std::string_view file, std::string_view name);

// Removes every mask file of the picture `name`; a folder that does not exist holds none. A name that
// is no media name fails as `invalid`, a listing or deletion error as `io`.
Result<void> remove_mask_files(const std::filesystem::path& folder, const std::string& name);

// For each name, removes its mask files from the folder. Reports nothing: a failure for one
// name is logged and the next name follows. A folder that does not exist holds nothing to remove.
void remove_masks(const std::filesystem::path& folder, const std::vector<std::string>& names);

// Set-up: creates the folder, lets pages load its files through the asset protocol, and registers
// `MasksDir`; a folder that cannot be created ends set-up.
Result<void> setup_masks_folder(App& app);

}  // namespace vx::exchange
