// The store's file rules: atomic writes through a temporary file, blob names, the index text.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "common/fd/unique_fd.hpp"
#include "common/text/text.hpp"
#include "desktop/src/store/sha256.hpp"
#include "desktop/src/store/raw_json.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/src/store/store_internal.hpp"

namespace vx::store {
namespace {

constexpr std::array<std::string_view, 7> kSecretKeys = {
    "vestrolux_publish_secrets",       "vestrolux_drive_token",    "vestrolux_drive_refresh_token",
    "vestrolux_dropbox_token",         "vestrolux_dropbox_refresh_token",
    "vestrolux_onedrive_token",        "vestrolux_onedrive_refresh_token",
};

// A file name may hold at most this many bytes.
constexpr std::size_t kMaxFileName = 255;

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& path) {
    auto temporary = path;
    temporary.replace_extension("tmp");
    return temporary;
}

Result<void> write_temporary(const std::filesystem::path& temporary, std::string_view bytes) {
    UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) return std::unexpected(os_failure(errno));
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_failure(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(file.get()) != 0) return std::unexpected(os_failure(errno));
    if (::close(file.release()) != 0) return std::unexpected(os_failure(errno));
    return {};
}

Result<void> move_into_place(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    if (::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(os_failure(errno));
    return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    const auto temporary = temporary_path(path);
    VX_TRY_VOID(write_temporary(temporary, bytes));
    return move_into_place(temporary, path);
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(os_failure(errno));
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_failure(errno));
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::filesystem::path blob_path(const std::filesystem::path& folder, std::string_view key) {
    std::string name = text::to_hex(key) + ".json";
    // A key too long to spell out in a file name is named by its digest instead; the prefix keeps those
    // names apart from spelled-out ones, which are hexadecimal digits only.
    if (name.size() > kMaxFileName) name = fmt::format("sha256-{}.json", sha256_hex(key));
    return folder / "blobs" / name;
}

bool is_secret_key(std::string_view key) {
    for (auto secret : kSecretKeys) {
        if (key == secret) return true;
    }
    return false;
}

std::string index_text(const std::unordered_map<std::string, StoreEntry>& entries) {
    std::string text;
    text.reserve(4096);
    text += "{\"inline\":{";
    bool first = true;
    for (const auto& [key, entry] : entries) {
        if (entry.kind != EntryKind::inline_value) continue;
        if (!first) text += ',';
        first = false;
        rawjson::append_string(text, key);
        text += ':';
        text += entry.raw;
    }
    text += "},\"spilled\":{";
    first = true;
    for (const auto& [key, entry] : entries) {
        if (entry.kind != EntryKind::spilled) continue;
        if (!first) text += ',';
        first = false;
        rawjson::append_string(text, key);
        text += ':';
        text += std::to_string(entry.length);
    }
    text += "}}";
    return text;
}

Result<void> write_index(const std::filesystem::path& folder, const std::unordered_map<std::string, StoreEntry>& entries) {
    return write_file_atomic(folder / "index.json", index_text(entries));
}

}  // namespace vx::store
