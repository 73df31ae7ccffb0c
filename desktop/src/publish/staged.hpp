#pragma once
// The page's export and thumbnail, written into the publish folder before a publish starts: a part
// file grown piece by piece, forced to disk once and renamed into place at `commit`.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result/result.hpp"

namespace vx::publish {

enum class StageMode { create, append, commit };

inline constexpr std::uint64_t kMaxPhotoBytes = 30'000'000;
inline constexpr std::uint64_t kMaxThumbnailBytes = 4'194'304;

// `create` starts the part file over; `append` and `commit` need it; `commit` renames it to
// `final_name`, replacing an earlier file. Owner-only files, never through a symbolic link.
Result<void> write_staged_file(const std::filesystem::path& folder, std::string_view final_name, StageMode mode,
                               std::string_view bytes);

// The size of the part file of `final_name`; 0 when the name is refused or the file cannot be read.
std::uint64_t part_size(const std::filesystem::path& folder, std::string_view final_name);

// A regular file of that name in the folder, not followed through a link; its size.
std::optional<std::uint64_t> staged_size(const std::filesystem::path& folder, std::string_view name);

}  // namespace vx::publish
