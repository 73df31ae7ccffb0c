#pragma once
// The per-user assistant pipe on Linux: a Unix-domain socket in a folder only this user can enter.
// Naming and peer checks live here so that the desktop program's server side and the assistant
// server's client side agree byte for byte and check their peers the same way.
//
// Name: "vestrolux-<16 hex digits>-<uid>", the hex being 64-bit FNV-1a of the lower-cased install
// folder; the socket file is that name plus ".pipe", which keeps it apart from other sockets of the
// program in the same folder. The marker that says "assistants are off" is the name plus "-off".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "common/fd/unique_fd.hpp"

namespace vx::platform::pipe {

std::uint64_t fnv1a64(std::string_view bytes);

// Whether `folder` is a directory (not a link) owned by `uid`, with mode exactly 0700.
bool is_private_folder(const std::filesystem::path& folder, uid_t uid);

// Full Unicode lower-case mapping without language rules (final sigma and the unconditional special
// cases included). Invalid UTF-8 is read with U+FFFD in its place.
std::string lower_case_full(std::string_view utf8);

// "vestrolux-<hash>-<uid>" for an install folder as the system reports it (no link resolution).
std::string pipe_name(const std::filesystem::path& install_folder, uid_t uid);
std::string marker_name(std::string_view pipe_name);

// The folder that holds the sockets: this user's private runtime folder for "vestrolux", by the one
// rule of platform/xdg (/run/user/<uid>, else /tmp/vestrolux-<uid>, else one in the home folder of the
// password database, each a real folder of this user with mode 0700). With `create`, a missing
// fallback is made. Nothing when no safe folder is available. Environment variables play no part:
// assistant applications strip them.
std::optional<std::filesystem::path> user_folder(bool create);

// The socket file for a name inside `folder`; nothing when it would not fit in a socket address.
std::optional<std::filesystem::path> socket_path(const std::filesystem::path& folder, std::string_view name);

// The running program's own executable, as /proc/self/exe names it.
std::optional<std::filesystem::path> own_executable();

enum class ConnectStatus { connected, missing, busy, failed };

struct ConnectResult {
    ConnectStatus status = ConnectStatus::failed;
    UniqueFd fd;  // open only when connected; non-blocking
};

// One non-blocking connection attempt. No listener (or no socket file) is `missing`; a full backlog
// is `busy`; anything else is `failed`.
ConnectResult connect_socket(const std::filesystem::path& path);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};
std::optional<PeerCredentials> peer_credentials(int socket_fd);

// True when both name the same file (device and inode after following links).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The client's check of the server: the peer runs as this user and runs exactly `expected_exe`.
bool is_served_by(int socket_fd, const std::filesystem::path& expected_exe);

// The server's check of a client: the peer runs as this user.
bool is_same_user_peer(int socket_fd);

// A listening socket at `path`, file mode 0600, replacing a stale socket file left by a dead
// process. Nothing when the path is in use by a live listener or cannot be bound.
std::optional<UniqueFd> listen_socket(const std::filesystem::path& path, int backlog);

// `listen_socket` that says why it failed: a live listener already holds the path (`held`), or the
// system refused (`error` holds errno).
struct ListenFailure {
    bool held = false;
    int error = 0;
};
std::expected<UniqueFd, ListenFailure> listen_socket_or_why(const std::filesystem::path& path, int backlog);

// Removes the socket file at `path` when it is still the one `listening_fd` was bound to, so a stop
// never removes the socket of a listener that replaced ours.
void unlink_own_socket(const std::filesystem::path& path, int listening_fd);

}  // namespace vx::platform::pipe
