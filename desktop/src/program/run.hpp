#pragma once
// The program's body: one instance per user and data folder, the assembly, the set-up sequence, the
// window shell's event loop, and the exit sequence.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "desktop/src/config/config.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/publish/test_options.hpp"
#include "platform/shell/linux_shell.hpp"

namespace vx::program {

struct RunOptions {
    // Test programs serve their own pages and grant their own shell operations.
    std::optional<std::filesystem::path> page_root;
    std::function<bool(std::string_view operation, std::string_view label)> operation_granted;
    // Binds the test program's own command bodies instead of the program's.
    std::function<void(App&)> bind_commands;
    // Runs once the set-up succeeded, before the event loop (benchmark programs open their windows).
    std::function<void(App&)> after_setup;
    // Test programs only: the update server's origin and the key its artifacts are signed with.
    std::optional<std::string> update_server;
    std::optional<std::string> updater_key;
    // Test programs only: pages see WebKit's mock cameras ("Mock video device 1") instead of real ones.
    bool mock_capture_devices = false;
    // Test programs only: the model manifest and the wallpaper catalogue (JSON texts) that downloads
    // from `update_server` are checked against.
    std::optional<std::string> models_manifest;
    std::optional<std::string> wallpapers_catalogue;
    // Test programs only: the Google Drive client pages sign in with, instead of the build's.
    std::optional<config::OAuthClient> google_drive_client;
    // Test programs only: publishing against loopback fakes, with scaled constants and test targets.
    std::optional<publish::PublishTestOptions> publish;
    // Test programs only: pages reach the outside through a loopback proxy to stand-ins.
    std::optional<platform::shell::TestProxy> web_proxy;
};

// Answers the process's exit code.
int run(int argc, char** argv, const RunOptions& options = {});

}  // namespace vx::program
