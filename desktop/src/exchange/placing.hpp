#pragma once
// Putting a new file into a folder that other programs write to as well: the bytes go to an exclusive
// partial file, which is renamed into a free name without ever replacing what is there.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result/result.hpp"
#include "desktop/src/media/files.hpp"

namespace vx::exchange {

namespace fs = std::filesystem;

// Fills a new, empty file open for writing.
using FileFiller = std::function<media::SysResult(int fd)>;

// The first free name of `name` in `folder` (as `free_export_name`), written through its exclusive
// partial file and renamed into place; a name taken meanwhile, or a partial file that is someone
// else's, moves on to the next free name. Answers the final path; on failure (`io`, the system's text)
// the partial file stays.
Result<fs::path> place_in_free_name(const fs::path& folder, std::string_view name, const FileFiller& fill);

// Renames a finished file into the first free name of `name` in `folder` from the `first`th on (1 is
// the name itself, 2 "name (2)" …), never replacing one.
Result<fs::path> rename_into_free_name(const fs::path& folder, std::string_view name, const fs::path& finished,
                                       std::uint32_t first = 1);

// Writes `target` through its partial file and renames it over an existing file: for a path the
// person chose in a save dialog, which already asked about replacing.
Result<fs::path> place_replacing(const fs::path& target, const FileFiller& fill);

// Copies every byte of an open regular file into `fd`, in the kernel where it can.
media::SysValue<std::uint64_t> copy_descriptor(int from, int to);

// Fillers: the bytes given, flushed to the disk; the content of an open source file.
FileFiller bytes_filler(std::string_view bytes);
FileFiller copy_filler(int source_fd);

}  // namespace vx::exchange
