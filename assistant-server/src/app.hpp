#pragma once
// Finding the desktop program beside the server, connecting to its pipe only when that very program
// serves it, telling "not running" from "assistants are off", and starting it in the background.
// Every operation is synchronous; what stays true for the server's run is kept in a `DesktopRoute`.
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

// What finding the desktop program learns that holds while the server runs: its own executable, the
// program beside it and the pipe's name never change, and the socket folder changes only when the
// program makes another one, which shows as nobody answering in the kept one. Each call would
// otherwise read the links, the account database and the folders again. Every connection still
// checks who serves it. Used on the server's one thread.
class DesktopRoute {
public:
    // Located at the first success and kept; a failure is looked at again next time.
    Outcome<DesktopApp> app();
    // The socket file of `name` in the socket folder, found at the first call that has one.
    std::optional<std::filesystem::path> socket_for(std::string_view name);
    // Drops the kept folder, so the next `socket_for` finds it anew; whether there was one.
    bool forget_folder();

private:
    std::optional<DesktopApp> app_;
    std::optional<std::filesystem::path> folder_;
};

enum class PipeStatus { connected, missing, busy };

struct PipeConnect {
    PipeStatus status = PipeStatus::missing;
    std::optional<Socket> socket;  // only when connected, and only after the server was verified
};

Failure app_not_started();
Failure off_failure();

Outcome<DesktopApp> locate_desktop_app();
// Nobody answering in the kept folder sends one more attempt to the folder found anew.
Outcome<PipeConnect> connect_pipe(const asio::any_io_executor& executor, DesktopRoute& route, const DesktopApp& app);
bool probe_off_pipe(DesktopRoute& route, const DesktopApp& app);
Outcome<void> start_desktop_app(const std::filesystem::path& exe_path);

}  // namespace vx::mcp
