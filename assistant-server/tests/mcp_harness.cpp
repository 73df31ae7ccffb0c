/*
 * Sets up a private folder with the server and the fake desktop side by side, and drives a server
 * process over three pipes. InstallFolder steers the fake through fake.json and learns what it did
 * from fake.log and fake.pid. McpProcess writes JSON lines to the child's stdin and cuts its
 * stdout into lines through one buffer; request builds on send and next, and keeps the messages it
 * passes over.
 */
#include "assistant-server/tests/mcp_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/wait.hpp"

extern char** environ;

namespace vx::mcp::testing {

namespace fs = std::filesystem;
using nlohmann::json;

InstallFolder::InstallFolder() {
    fs::copy_file(VX_MCP_BINARY, path_ / "vestrolux-mcp");
    fs::copy_file(VX_FAKE_DESKTOP, path_ / "vestrolux");
    configure(json::object());
}

// fake.pid is written by the fake itself, so this also ends one that the server started. Without
// the file nothing is sent, and 0 is ruled out because kill would then signal the test's own
// process group.
InstallFolder::~InstallFolder() {
    std::ifstream pid_file(path_ / "fake.pid");
    int pid = 0;
    if (pid_file >> pid && pid > 0) ::kill(pid, SIGTERM);
}

// Replaces the whole file. A running fake reads it again for each connection, so replies can
// change between calls; mode, comes_up and start_delay_ms count only at its start.
void InstallFolder::configure(const json& settings) const { std::ofstream(path_ / "fake.json") << settings.dump(); }

void InstallFolder::start_fake(const std::string& argument) const {
    pid_t pid = 0;
    std::string program = (path_ / "vestrolux").string();
    char* argv[] = {program.data(), const_cast<char*>(argument.c_str()), nullptr};
    ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    wait_log("listening", 1);
    // Reap it when it ends so it never lingers as a zombie of the test.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

std::vector<std::string> InstallFolder::log() const {
    std::vector<std::string> lines;
    std::ifstream in(path_ / "fake.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int InstallFolder::count_log(const std::string& prefix) const {
    int count = 0;
    for (const auto& line : log()) count += line.rfind(prefix, 0) == 0;
    return count;
}

bool InstallFolder::wait_log(const std::string& prefix, int count, int timeout_ms) const {
    return vx::test::eventually([&] { return count_log(prefix) >= count; }, std::chrono::milliseconds(timeout_ms),
                                std::chrono::milliseconds(20));
}

// O_CLOEXEC keeps these pipe ends out of other children; the dup2 copies on 0, 1 and 2 lose that
// flag and stay open in this one. The parent must close the child's ends, or reading would never
// meet the end of the stream.
McpProcess::McpProcess(const fs::path& program) {
    int in[2], out[2], err[2];
    ::pipe2(in, O_CLOEXEC);
    ::pipe2(out, O_CLOEXEC);
    ::pipe2(err, O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
}

// After wait_exit pid_ is -1, so a pid that has been reused since is not signalled.
McpProcess::~McpProcess() {
    close_input();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
}

void McpProcess::send(const json& message) { send_raw(message.dump() + "\n"); }

void McpProcess::send_raw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void McpProcess::close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

json McpProcess::next(int timeout_ms) {
    std::string line = next_line(timeout_ms);
    if (line.empty()) return nullptr;
    return json::parse(line);
}

// The deadline covers all reads for one line. Bytes past the line feed stay in buffer_ for the
// next call, and so does an unfinished line when the time or the stream ends, which both give an
// empty string.
std::string McpProcess::next_line(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t scanned = 0;
    for (;;) {
        auto newline = buffer_.find('\n', scanned);
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        // What is buffered so far holds no line feed, so the next search starts at the new bytes
        // and a long line is not scanned again for each chunk.
        scanned = buffer_.size();
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return {};
        pollfd entry{out_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left)) <= 0) return {};
        char chunk[65536];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return {};
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// The time limit starts again after each message that is passed over. A message with the same id
// but a method is a request from the server, not the answer.
json McpProcess::request(const std::string& method, const json& params, int timeout_ms) {
    int id = next_id++;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (;;) {
        json message = next(timeout_ms);
        if (message.is_null()) return nullptr;
        if (message.contains("id") && message["id"] == id && !message.contains("method")) return message;
        notifications.push_back(message);
    }
}

json McpProcess::initialize(const std::string& revision) {
    json answer = request("initialize", {{"protocolVersion", revision},
                                         {"capabilities", json::object()},
                                         {"clientInfo", {{"name", "harness"}, {"version", "1.0"}}}});
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return answer;
}

// Blocks until the child's stderr is closed, so call it for a server that is ending.
std::string McpProcess::read_all_stderr() {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(err_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

int McpProcess::wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vx::mcp::testing
