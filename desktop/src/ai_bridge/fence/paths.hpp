#pragma once
// Where assistant-named paths may lie: inside the person's home folder, outside Library, hidden
// folders and the program's own data. Reads the file system (metadata, canonical paths) only.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/wire/protocol.hpp"

namespace vx::ai_bridge {

struct KnownFolders {
    std::filesystem::path home;
    std::vector<std::filesystem::path> own_data;  // the data and the cache folders
};

// HOME and the program's data and cache folders; nothing without HOME.
std::optional<KnownFolders> known_folders(const std::filesystem::path& data, const std::filesystem::path& cache);

// The path with "~" expanded and its existing part canonical; nothing when it may not be used.
std::optional<std::filesystem::path> resolve_home_path(std::string_view text, const KnownFolders& folders);

wire::Failure save_folder_refusal();
// A folder to save into (it may not exist yet), or the save-folder refusal.
std::expected<std::filesystem::path, wire::Failure> check_home_folder_target(std::string_view text,
                                                                             const KnownFolders& folders);

enum class InputFileKind { picture, sound };
std::expected<std::filesystem::path, wire::Failure> check_file_kind(std::string_view text, const KnownFolders& folders,
                                                                    InputFileKind kind);

// The job's arguments as the worker copy receives them: "path" members canonical, "save_to" resolved,
// input files checked (their (pointer, path) pairs answered for registration); or the job's failure.
struct FencedArgs {
    nlohmann::json args;
    std::vector<std::pair<nlohmann::json::json_pointer, std::filesystem::path>> input_files;
};
std::expected<FencedArgs, wire::Failure> fence_job_args(std::string_view tool, nlohmann::json args,
                                                        const KnownFolders& folders);

}  // namespace vx::ai_bridge
