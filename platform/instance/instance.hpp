#pragma once
// One running program per user and data folder. The first start holds an flock on a lock file in the
// user's own data folder and listens on a Unix socket in a private socket folder; a later start finds
// the lock taken, hands its arguments and working folder over that socket, and ends.
//
// The lock lives with the data it protects, not beside the socket: whoever can spoil the socket folder
// (another local user taking /tmp/<name> first) must not be able to let two runs share one data folder.
// The first start writes its socket's path into the lock file, so a later start finds the socket even
// when it would have chosen another folder itself.
//
// Knows nothing of the program it serves: the places are given, the arguments travel as values and the
// first start decides what a later start means through its callback.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/process/owned_thread.hpp"

namespace vx::platform::instance {

struct SecondStart {
    std::vector<std::string> args;  // all of them, the program's path first
    std::string cwd;
};

struct Places {
    std::filesystem::path lock_file;  // inside a folder only the user can enter
    // A private folder for the socket (see platform/xdg); absent when none could be had: the lock still
    // holds, but later starts cannot be handed over and end with a failure.
    std::optional<std::filesystem::path> socket_folder;
    std::string socket_name;  // a file name, e.g. from `socket_name`
};

// "<program>-<16 hex digits>.sock", the digits a hash of the data folder, so that runs with separate
// data folders sharing one socket folder stay apart.
std::string socket_name(std::string_view program, const std::filesystem::path& data_folder);

// The first start: holds the lock for as long as it lives and serves later starts.
class FirstInstance {
public:
    struct Held;
    explicit FirstInstance(std::unique_ptr<Held> held);
    ~FirstInstance();
    FirstInstance(const FirstInstance&) = delete;
    FirstInstance& operator=(const FirstInstance&) = delete;

    // Where later starts reach this one; absent when it could not listen.
    std::optional<std::filesystem::path> socket_path() const;

    // Serves later starts of the same user on the thread "single-instance", several at once, each
    // within its own deadline; calls `on_second_start` there for each one read whole.
    void serve(std::function<void(SecondStart)> on_second_start);
    // Stops serving; the lock stays held until the object is dropped.
    void stop();

private:
    std::unique_ptr<Held> held_;
    process::OwnedThread thread_;
};

struct HandedOver {};
using Claim = std::variant<std::unique_ptr<FirstInstance>, HandedOver>;

// Takes the lock and listens, or (the lock being taken) hands `this_start` to the run that holds it.
// A failure means neither happened: the caller must not run as a first start.
std::expected<Claim, std::string> claim_or_hand_over(const Places& places, const SecondStart& this_start);

// The line that carries a start, and its reading (nullopt when malformed).
std::string encode_second_start(const SecondStart& start);
std::optional<SecondStart> decode_second_start(std::string_view line);

}  // namespace vx::platform::instance
