#pragma once
// The window shell on Linux: GTK 3 windows with WebKitGTK web views. App pages come from the
// `vestrolux` scheme (a secure, CORS-enabled, local scheme), commands are POSTs to that scheme, files in
// the asset scope come from the `asset` scheme, events reach pages through a function call with the
// envelope as its argument. What is the program's own (pages, policy, command handling) comes in as an
// `Embedder`.
//
// Created, run and destroyed on the main thread; the `Shell` operations may be called from any thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/embedder.hpp"
#include "platform/shell/shell.hpp"

namespace vx::platform::shell {

// Test programs only: every page request to the outside goes through a proxy on the loopback address
// (which routes the named hosts to stand-ins), and the stand-ins' certificate is taken for those hosts
// alone; every other host still needs a certificate the system trusts.
struct TestProxy {
    std::string url;                 // "http://127.0.0.1:<port>"
    std::string certificate_pem;     // the stand-ins' certificate
    std::vector<std::string> hosts;  // the hosts it is taken for
};

struct Options {
    std::filesystem::path data_folder;   // the web views' persistent storage
    std::filesystem::path cache_folder;  // their caches
    // Test programs only: WebKit's made-up cameras and microphones stand in for real ones.
    bool mock_capture_devices = false;
    std::optional<TestProxy> test_proxy;
};

class LinuxShell final : public Shell {
public:
    // Opens the display; fails when there is none.
    static Result<std::shared_ptr<LinuxShell>> create(Options options, Embedder embedder);
    ~LinuxShell() override;

    // Runs the event loop until `request_exit`; answers the exit code. Afterwards window operations
    // from other threads fail, and the windows still open are destroyed by `destroy_all`.
    int run();
    void destroy_all();

    // Any thread. The media server's base URL ("http://127.0.0.1:<port>/<secret>") that pages get; the
    // policy admits only its origin.
    void set_media_origin(std::optional<std::string> base_url);

    Result<void> build(const WindowSpec& spec) override;
    bool exists(std::string_view label) override;
    std::vector<std::string> labels() override;
    Result<std::string> address(std::string_view label) override;
    Result<void> navigate(std::string_view label, std::string_view url) override;
    Result<void> set_position(std::string_view label, Point logical) override;
    Result<void> set_size(std::string_view label, Size logical) override;
    Result<void> set_title(std::string_view label, std::string_view title) override;
    Result<void> unminimize(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<void> focus(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) override;
    Result<void> close(std::string_view label) override;
    Result<void> destroy(std::string_view label) override;
    Result<void> set_focusable(std::string_view label, bool focusable) override;
    Result<void> set_ignore_mouse(std::string_view label, bool ignore) override;
    Result<std::uint64_t> native_handle(std::string_view label) override;
    Result<WindowFrame> frame(std::string_view label) override;
    Result<void> evaluate(std::string_view label, std::string_view script) override;
    Result<void> set_theme(std::string_view label, Theme theme) override;
    Result<Theme> theme(std::string_view label) override;
    Result<void> set_background(std::string_view label, Rgba colour) override;
    Result<void> set_webview_background(std::string_view label, Rgba colour) override;
    std::vector<Monitor> monitors() override;
    bool composited() override;
    std::optional<Point> pointer() override;
    void emit(std::string_view event, std::string_view payload_json, std::optional<std::string_view> target,
              std::optional<std::string_view> source) override;
    bool post(std::function<void()> task) override;
    bool post_after(std::chrono::milliseconds delay, std::function<bool()> task) override;
    void request_exit(int code) override;

    struct Impl;
    // Only `create` can make one.
    class Key {
        friend class LinuxShell;
        Key() = default;
    };
    LinuxShell(Key, std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vx::platform::shell
