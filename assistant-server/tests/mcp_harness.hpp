#pragma once
// Test harness: a private folder holding copies of vestrolux-mcp and the fake desktop program side
// by side, and a running vestrolux-mcp spoken to over its standard streams.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_folder.hpp"

namespace vx::mcp::testing {

class InstallFolder {
public:
    InstallFolder();  // copies both programs in; the fake is named "vestrolux"
    ~InstallFolder();
    const std::filesystem::path& path() const { return folder_.path(); }
    void configure(const nlohmann::json& fake_settings) const;
    void start_fake(const std::string& argument = "--test") const;  // waits until it listens
    std::vector<std::string> log() const;
    int count_log(const std::string& prefix) const;
    bool wait_log(const std::string& prefix, int count, int timeout_ms = 20000) const;

private:
    vx::test::TempFolder folder_{"vx-mcp-test"};
    const std::filesystem::path& path_ = folder_.path();
};

class McpProcess {
public:
    explicit McpProcess(const std::filesystem::path& program);
    ~McpProcess();

    void send(const nlohmann::json& message);
    void send_raw(const std::string& bytes);
    void close_input();
    // The next message from stdout, or null after `timeout_ms`.
    nlohmann::json next(int timeout_ms = 30000);
    // The next line from stdout as it came, without its line feed; empty after `timeout_ms`.
    std::string next_line(int timeout_ms = 30000);
    // Sends a request and answers its response; other messages are kept in `notifications`.
    nlohmann::json request(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                           int timeout_ms = 30000);
    nlohmann::json initialize(const std::string& revision = "2025-06-18");
    std::string read_all_stderr();
    int wait_exit();
    int pid() const { return pid_; }

    std::vector<nlohmann::json> notifications;
    int next_id = 1;

private:
    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string buffer_;
};

}  // namespace vx::mcp::testing
