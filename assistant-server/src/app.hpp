#pragma once
// Finding the desktop program beside the server, connecting to its pipe only when that very program
// serves it, telling "not running" from "assistants are off", and starting it in the background.
// Every operation is synchronous and keeps nothing between calls.
#include <filesystem>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>

#include "assistant-server/src/outcome.hpp"

namespace vx::mcp {

struct DesktopApp {
    std::string pipe_name;             // the marker is this plus "-off"
    std::filesystem::path exe_path;    // the `vestrolux` file in the server's own folder
};

enum class PipeStatus { connected, missing, busy };

struct PipeConnect {
    PipeStatus status = PipeStatus::missing;
    std::optional<Socket> socket;  // only when connected, and only after the server was verified
};

Failure app_not_started();
Failure off_failure();

Outcome<DesktopApp> locate_desktop_app();
Outcome<PipeConnect> connect_pipe(const asio::any_io_executor& executor, const DesktopApp& app);
bool probe_off_pipe(const DesktopApp& app);
Outcome<void> start_desktop_app(const std::filesystem::path& exe_path);

}  // namespace vx::mcp
