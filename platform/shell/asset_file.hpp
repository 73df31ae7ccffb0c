#pragma once
// Opening a file for the asset scheme (`asset://localhost/<absolute path>`), free of GTK. The scope is
// asked before anything is opened, so a path outside it is never touched (opening a named pipe wakes its
// writer; opening a device can have effects of its own). The opened file is then judged again by the
// path its descriptor really has, so a link swapped in between the check and the open cannot reach out.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/fd/unique_fd.hpp"

namespace vx::platform::shell {

struct AssetFile {
    UniqueFd fd;
    std::filesystem::path real_path;
    std::uint64_t size = 0;
};

// Refusals are the texts the page's request fails with.
inline constexpr std::string_view kNotAFilePath = "not a file path";
inline constexpr std::string_view kOutsideScope = "asset outside the scope";

// `request_path` is the percent-encoded path of the request.
std::expected<AssetFile, std::string_view> open_asset(std::string_view request_path,
                                                      const std::function<bool(const std::filesystem::path&)>& allowed);

}  // namespace vx::platform::shell
