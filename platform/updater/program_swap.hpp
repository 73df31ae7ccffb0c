#pragma once
// Replaces the running program's files with those of a verified update tarball, in the program's own
// folder, so that a failure anywhere leaves the folder as it was.
//
// The tarball (gzip'd tar) must hold exactly the expected regular files at its top level: a link, a
// device, a folder, an absolute or ".." path, a missing, repeated or extra name, or more than
// `max_bytes` in all, refuses it before anything in the folder changes. The files are unpacked into
// a new 0700 folder inside the program's folder (one disk, so renames stay atomic), flushed, and each
// exchanged with the old one by renameat2(RENAME_EXCHANGE); a failure part-way swaps the done ones back.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vx::platform::updater {

inline constexpr std::array<std::string_view, 2> kProgramFiles = {"vestrolux", "vestrolux-mcp"};
inline constexpr std::uint64_t kMaxProgramBytes = 512ull << 20;

// The step that exchanges `name` in the two folders (descriptors); 0 or an errno value. Tests replace it
// to fail part-way.
using ExchangeStep = std::function<int(int staging_fd, int program_fd, const std::string& name)>;

std::expected<void, std::string> replace_program_files(const std::filesystem::path& program_folder,
                                                       std::string_view tarball,
                                                       std::span<const std::string_view> names,
                                                       std::uint64_t max_bytes = kMaxProgramBytes,
                                                       const ExchangeStep& exchange = {});

// Becomes `program` with no arguments; returns only when that failed.
std::expected<void, std::string> exec_program(const std::filesystem::path& program);

}  // namespace vx::platform::updater
