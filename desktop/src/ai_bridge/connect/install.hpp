#pragma once
// Registering the assistant server with an assistant application: where `vestrolux-mcp` lies beside
// the program, and the desktop-extension bundle (a zip with a manifest pointing at it) that such an
// application installs when the desktop opens it.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "platform/launch/open_file.hpp"

namespace vx::ai_bridge {

inline constexpr std::string_view kServerFileName = "vestrolux-mcp";
inline constexpr std::string_view kBundleFolderName = "ai-assistants";
inline constexpr std::string_view kBundleFileName = "vestrolux.mcpb";

// The server beside the program in `program_folder` (links followed; a folder does not count).
Result<std::filesystem::path> server_exe_path(const std::filesystem::path& program_folder);

// The path as the manifest and the README carry it: UTF-8, U+FFFD for bytes that are not.
std::string server_path_text(const std::filesystem::path& server);

// Pretty-printed, members in byte order, no newline at the end; `json` when it cannot be written.
Result<std::string> mcpb_manifest(std::string_view server_path, std::string_view version);
std::string mcpb_readme(std::string_view server_path);

// Writes `<folder>/vestrolux.mcpb` (two stored entries: manifest.json, server/README.txt) through a
// temporary folder beside it that is always removed; answers the bundle's path.
Result<std::filesystem::path> write_mcpb_bundle(const std::filesystem::path& folder,
                                                const std::filesystem::path& server, std::string_view version);

using OpenBundle = std::function<std::expected<void, platform::launch::OpenRefusal>(const std::filesystem::path&)>;

// The whole of `ai_install_desktop` after the window check: the bundle in `<local_data>/ai-assistants`,
// then handed to the desktop's handler for its type.
Result<void> install_desktop_bundle(const std::filesystem::path& program_folder,
                                    const std::filesystem::path& local_data, std::string_view version,
                                    const OpenBundle& open);

}  // namespace vx::ai_bridge
