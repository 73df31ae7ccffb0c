/*
 * Names, opens and checks the per-user Unix-domain sockets that two programs use to find each
 * other. The install folder and user id give a name, the name and a folder give a socket path, and
 * one helper turns a path into a kernel address for both connecting and listening. Listening
 * probes the path with the client's own connect routine before it clears a leftover file and
 * binds, and removal probes it again to see who answers. Peer checks rest on the credentials the
 * kernel reports for a connected socket, not on anything the peer sends.
 */
#include "platform/pipe/pipe.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>

#include "common/identity/identity.hpp"
#include "platform/xdg/xdg.hpp"

namespace vx::platform::pipe {
namespace {

constexpr std::string_view kSocketSuffix = ".pipe";

// The path must leave room for a terminating zero, which the zero-initialised struct supplies:
// with Linux's 108-byte `sun_path`, 107 bytes fit and 108 are refused. An empty path is refused
// too, since a leading zero byte would select Linux's abstract namespace instead of a file.
std::optional<sockaddr_un> address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.data(), text.size());
    return address;
}

}  // namespace

bool is_private_folder(const std::filesystem::path& folder, uid_t uid) { return xdg::is_private_folder(folder, uid); }

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Iterating as unsigned char keeps bytes above 0x7f from being sign-extended, which would
    // change the hash of non-ASCII paths. The multiplication wraps modulo 2^64 by design of the
    // hash.
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string lower_case_full(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale gives the default full mapping with Final_Sigma and no language rules.
    UCaseMap* map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    // Room for growth, as lower-casing can lengthen UTF-8 text: 10 input bytes get a 46-byte
    // buffer, which normally makes the second attempt unnecessary.
    std::string out(utf8.size() * 3 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                              static_cast<int32_t>(utf8.size()), &status);
        // On overflow ICU returns the full length it needs, so the second attempt has enough room;
        // the extra byte is for the terminator.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        // Cuts the buffer to the text actually written. A failure other than overflow gives an
        // empty string.
        out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
        break;
    }
    ucasemap_close(map);
    return out;
}

std::string pipe_name(const std::filesystem::path& install_folder, uid_t uid) {
    // The hash is padded to 16 digits, so a value of 0x1a prints as 000000000000001a and the
    // name's layout stays fixed. Changing any part of this format stops both sides from finding
    // each other.
    return fmt::format("{}-{:016x}-{}", identity::kName, fnv1a64(lower_case_full(install_folder.native())), uid);
}

std::string marker_name(std::string_view name) { return std::string(name) + "-off"; }

std::optional<std::filesystem::path> user_folder(bool create) {
    auto folder = xdg::runtime_folder(identity::kName, create);
    if (!folder) return std::nullopt;
    return folder->path;
}

std::optional<std::filesystem::path> socket_path(const std::filesystem::path& folder, std::string_view name) {
    auto path = folder / (std::string(name) + std::string(kSocketSuffix));
    // Checked here so that a path that is too long is found when the name is built, not at connect
    // or bind.
    if (!address_of(path)) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

ConnectResult connect_socket(const std::filesystem::path& path) {
    auto address = address_of(path);
    if (!address) return {ConnectStatus::failed, {}};
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {ConnectStatus::failed, {}};
    int rc;
    // A signal can interrupt the call before it finishes, so it is repeated until it gives a real
    // result.
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return {ConnectStatus::connected, std::move(fd)};
    switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ECONNREFUSED:  // a socket file left behind with nobody listening
            return {ConnectStatus::missing, {}};
        case EAGAIN:  // every pending slot of the listener is taken
            return {ConnectStatus::busy, {}};
        default: return {ConnectStatus::failed, {}};
    }
}

std::optional<PeerCredentials> peer_credentials(int socket_fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    // Linux reports pid 0 when the peer's process has no id in this pid namespace; the /proc
    // lookup and the pid comparison need a real one.
    if (credentials.pid <= 0) return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first{}, second{};
    // `stat` follows links, so a link and its target compare equal. If either file cannot be
    // examined the answer is false, never a match.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The user is compared first, then the file behind the peer's /proc entry with `expected_exe` by
// device and inode, so two different paths to one file still match.
bool is_served_by(int socket_fd, const std::filesystem::path& expected_exe) {
    auto peer = peer_credentials(socket_fd);
    if (!peer || peer->uid != ::getuid()) return false;
    // /proc/<pid>/exe resolves to the file the process runs, even when it was started by a link.
    return same_file(fmt::format("/proc/{}/exe", peer->pid), expected_exe);
}

bool is_same_user_peer(int socket_fd) {
    auto peer = peer_credentials(socket_fd);
    return peer && peer->uid == ::getuid();
}

std::optional<UniqueFd> listen_socket(const std::filesystem::path& path, int backlog) {
    auto fd = listen_socket_or_why(path, backlog);
    if (!fd) return std::nullopt;
    return std::move(*fd);
}

// The order matters: probe the path, clear a leftover socket file, bind, narrow the mode, and only
// then listen. `held` is set when the probe connects or when the bind finds the name taken.
std::expected<UniqueFd, ListenFailure> listen_socket_or_why(const std::filesystem::path& path, int backlog) {
    auto address = address_of(path);
    if (!address) return std::unexpected(ListenFailure{false, ENAMETOOLONG});
    if (connect_socket(path).status == ConnectStatus::connected)
        return std::unexpected(ListenFailure{true, EADDRINUSE});
    struct stat existing{};
    // `lstat` looks at the entry itself, so a symbolic link counts as something other than a
    // socket. Such entries are left in place and reported as EEXIST.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) return std::unexpected(ListenFailure{false, EEXIST});
        ::unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(ListenFailure{false, errno});
    // The folder is private, so nobody else can reach the socket before its mode is narrowed; the
    // mode is a second fence in case the folder is not.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
        // Another process bound the name between our look and our bind.
        return std::unexpected(ListenFailure{errno == EADDRINUSE, errno});
    }
    // A bound socket refuses connections until `listen`, so the mode is already 0600 when the
    // first client can get in.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), backlog) != 0) {
        // Saved before the clean-up, because `unlink` may overwrite errno.
        int error = errno;
        ::unlink(path.c_str());
        return std::unexpected(ListenFailure{false, error});
    }
    return fd;
}

// Call this before closing `listening_fd`: the owner check below needs somebody still answering at
// the path, and when the probe does not connect the file is removed without it.
void unlink_own_socket(const std::filesystem::path& path, int listening_fd) {
    struct stat on_disk{};
    if (listening_fd < 0 || ::lstat(path.c_str(), &on_disk) != 0 || !S_ISSOCK(on_disk.st_mode)) return;
    // While we still listen, whoever answers at the path is either us or a process that replaced our
    // socket file; SO_PEERCRED of the connecting end names the listener's process.
    auto probe = connect_socket(path);
    if (probe.status == ConnectStatus::connected) {
        auto peer = peer_credentials(probe.fd.get());
        // Another process id means the path now belongs to a different listener, so its file
        // stays.
        if (!peer || peer->pid != ::getpid()) return;
    }
    ::unlink(path.c_str());
}

}  // namespace vx::platform::pipe
