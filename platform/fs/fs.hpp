#pragma once
// Whole-file reads and writes that survive a crash: a file is written to a temporary beside it, flushed
// to the disk and renamed over the final name, so a reader (or the next run) finds the old content or
// the new one, never a part of either.
//
// Every function may be called from any thread; none keeps state.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result/result.hpp"

namespace vx::platform::fs {

// The temporary a file is written to first: the final name with its extension replaced by "tmp"
// (`index.json` is written as `index.tmp`), in the same folder so that the rename never crosses disks.
std::filesystem::path temporary_path(const std::filesystem::path& path);

// Creates the file (or truncates it), writes all bytes and flushes them to the disk before closing.
Result<void> write_and_flush(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, replacing it in one step.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// `write_and_flush` to the temporary, then `replace_file` into place. On failure the final file is
// unchanged (unless the rename itself succeeded) and the temporary may be left behind.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a regular file. Nothing when there is none to open at the path (missing, a
// folder, no permission to open it); an `io` failure when it opened but reading it failed.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

}  // namespace vx::platform::fs
