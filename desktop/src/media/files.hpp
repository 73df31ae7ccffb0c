#pragma once
// File work of the media library on Linux: descriptors, folder listings with one `fstatat` per entry,
// regular files opened without blocking, and renames that never replace.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/fd/unique_fd.hpp"

namespace vx::media {

namespace fs = std::filesystem;

using vx::UniqueFd;

// A failure of the system: its error number.
using SysResult = std::expected<void, int>;
template <class T>
using SysValue = std::expected<T, int>;

enum class EntryType { regular, folder, link, other };

struct FolderEntry {
    std::string_view name;  // bytes, valid only during the callback
    EntryType type;
    std::uint64_t bytes;
    std::int64_t modified_ns;  // since 1970; negative before
    uid_t owner;
};

// Calls `visit` for each entry of `folder` but "." and "..", with what one `fstatat` (links not
// followed) reports; entries that vanish meanwhile are skipped. Fails only when the folder cannot be
// opened.
SysResult for_each_entry(const fs::path& folder, const std::function<void(const FolderEntry&)>& visit);

// Whether the last component of a path may be a symbolic link. Files of the captures folders are never
// read through one: a link placed there by someone else would hand out a file from anywhere.
enum class Links { refused, followed };

// Opens a file for reading without blocking on it. Anything but a regular file (a FIFO, a device, a
// folder, and a symbolic link unless `links` is `followed`) counts as missing: ENOENT.
SysValue<UniqueFd> open_regular(const fs::path& path, Links links = Links::refused);

// Renames without replacing: EEXIST when `to` is taken.
SysResult rename_no_replace(const fs::path& from, const fs::path& to);

// Copies every byte of `from` (never through a link) into `to`, created or truncated. Answers the bytes
// copied.
SysValue<std::uint64_t> copy_file_bytes(const fs::path& from, const fs::path& to);

// Writes all of `bytes` to an open descriptor.
SysResult write_all(int fd, std::string_view bytes);

// The system's description of an error number with " (os error N)".
std::string error_text(int error_number);

}  // namespace vx::media
