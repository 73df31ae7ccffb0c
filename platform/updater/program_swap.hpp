#pragma once
// Replaces the running program's files with those of a verified update tarball, in the program's own
// folder, so that a failure anywhere leaves the folder as it was.
//
// The tarball (gzip'd tar) must hold exactly the expected regular files at its top level: a link, a
// device, a folder, an absolute or ".." path, a missing, repeated or extra name, or more than
// `max_bytes` in all, refuses it before anything in the folder changes. The files are unpacked into
// a new 0700 folder inside the program's folder (one disk, so renames stay atomic), flushed, and each
// exchanged with the old one by renameat2(RENAME_EXCHANGE); a failure part-way swaps the done ones back.
//
// A process killed between two exchanges would leave a new program beside an old server. So before
// the first exchange a marker (`kSwapMarker`) is written and flushed in the program's folder: it names
// the staging folder and the inode of each new file, from which `finish_program_swap` at the next start
// tells the exchanged files from the others, completes the swap (or, when it cannot, swaps the done
// ones back) and removes the staging folders a kill left.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/identity/identity.hpp"

namespace vx::platform::updater {

inline constexpr std::array<std::string_view, 2> kProgramFiles = {identity::kName, identity::kServerName};
inline constexpr std::uint64_t kMaxProgramBytes = 512ull << 20;
inline const std::string kSwapMarker = "." + std::string(identity::kName) + "-swap";
inline const std::string kStagingPrefix = "." + std::string(identity::kName) + "-update-";

// The step that exchanges `name` in the two folders (descriptors); 0 or an errno value. Tests replace it
// to fail part-way.
using ExchangeStep = std::function<int(int staging_fd, int program_fd, const std::string& name)>;

std::expected<void, std::string> replace_program_files(const std::filesystem::path& program_folder,
                                                       std::string_view tarball,
                                                       std::span<const std::string_view> names,
                                                       std::uint64_t max_bytes = kMaxProgramBytes,
                                                       const ExchangeStep& exchange = {});

enum class SwapRepair { none, completed, rolled_back };

// Completes (or rolls back) a swap a kill interrupted in `program_folder`, then removes the marker and
// every staging folder. `none` when no swap was pending.
std::expected<SwapRepair, std::string> finish_program_swap(const std::filesystem::path& program_folder,
                                                           std::span<const std::string_view> names);

// Becomes `program` with no arguments; returns only when that failed.
std::expected<void, std::string> exec_program(const std::filesystem::path& program);

}  // namespace vx::platform::updater
