#pragma once
// File helpers shared by the store's own sources.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "common/result/result.hpp"

namespace vx::store {

std::shared_ptr<spdlog::logger> store_log();

// `write_file_atomic` in two halves, so a batch can write every temporary before renaming any.
std::filesystem::path temporary_path(const std::filesystem::path& path);
Result<void> write_temporary(const std::filesystem::path& temporary, std::string_view bytes);
Result<void> move_into_place(const std::filesystem::path& temporary, const std::filesystem::path& path);

Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace vx::store
