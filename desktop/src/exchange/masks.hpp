#pragma once
// The subject masks cut from captures live in their own cache folder; removing a capture removes them.
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/src/core/app.hpp"

namespace vx::exchange {

// The managed state of the subject-masks folder, "subject-masks" in the cache folder. Fixed for the run.
struct MasksDir {
    std::filesystem::path folder;
};

// For each name, removes the mask files "<name>-*" from the folder. Reports nothing: a failure for one
// name is logged and the next name follows. A folder that does not exist holds nothing to remove.
void remove_masks(const std::filesystem::path& folder, const std::vector<std::string>& names);

// Set-up: creates the folder, lets pages load its files through the asset protocol, and registers
// `MasksDir`; a folder that cannot be created ends set-up.
Result<void> setup_masks_folder(App& app);

}  // namespace vx::exchange
