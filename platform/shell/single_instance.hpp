#pragma once
// One running program per user and data folder. The first start holds an flock on a lock file and
// listens on a Unix socket beside it, in a folder only the user can enter; a second start hands its
// arguments and working folder over that socket and ends.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <string>
#include <thread>
#include <vector>

namespace vx::shell {

struct SecondStart {
    std::vector<std::string> args;  // all of them, the program's path first
    std::string cwd;
};

// `/run/user/<uid>` when it is a real folder of this user with mode 0700; else `/tmp/vestrolux-<uid>`,
// created 0700 and checked for owner, mode and that it is no symbolic link.
std::expected<std::filesystem::path, std::string> user_runtime_folder();

// The socket's file name for one data folder, so that separate data folders run separately.
std::string instance_name(const std::filesystem::path& data_folder);

// The running program's side: holds the lock and serves second starts on its own thread.
class InstanceServer {
public:
    ~InstanceServer();
    // Accepts connections of the same user only (SO_PEERCRED) and calls `on_second_start` on the thread
    // `single-instance`.
    void start(std::function<void(SecondStart)> on_second_start);
    void stop();

    struct Claimed;
    explicit InstanceServer(std::unique_ptr<Claimed> claimed);

private:
    std::unique_ptr<Claimed> claimed_;
    std::thread thread_;
    int wake_[2] = {-1, -1};
};

struct AlreadyRunning {};

// Takes the first-instance lock, or reports that another process holds it.
std::expected<std::unique_ptr<InstanceServer>, std::variant<AlreadyRunning, std::string>> claim_instance(
    const std::filesystem::path& folder, const std::string& name);

// Sends a second start to the running instance and waits for its acknowledgement.
std::expected<void, std::string> hand_to_first(const std::filesystem::path& folder, const std::string& name,
                                               const SecondStart& start);

// The JSON line that carries a second start, and its reading (nullopt when malformed).
std::string encode_second_start(const SecondStart& start);
std::optional<SecondStart> decode_second_start(std::string_view line);

}  // namespace vx::shell
