// The store's file and key rules: blob names, secret keys, the index text.
#include <array>

#include <fmt/format.h>

#include "common/crypto/sha256.hpp"
#include "common/json/raw_json.hpp"
#include "common/text/text.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::store {
namespace {

constexpr std::array<std::string_view, 7> kSecretKeys = {
    "vestrolux_publish_secrets",        "vestrolux_drive_token",           "vestrolux_drive_refresh_token",
    "vestrolux_dropbox_token",          "vestrolux_dropbox_refresh_token", "vestrolux_onedrive_token",
    "vestrolux_onedrive_refresh_token",
};

// A file name may hold at most this many bytes.
constexpr std::size_t kMaxFileName = 255;

}  // namespace

std::filesystem::path blob_path(const std::filesystem::path& folder, std::string_view key) {
    std::string name = text::to_hex(key) + ".json";
    // A key too long to spell out in a file name is named by its digest instead; the prefix keeps those
    // names apart from spelled-out ones, which are hexadecimal digits only.
    if (name.size() > kMaxFileName) name = fmt::format("sha256-{}.json", crypto::sha256_hex(key));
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
        json::raw::append_string(text, key);
        text += ':';
        text += entry.raw;
    }
    text += "},\"spilled\":{";
    first = true;
    for (const auto& [key, entry] : entries) {
        if (entry.kind != EntryKind::spilled) continue;
        if (!first) text += ',';
        first = false;
        json::raw::append_string(text, key);
        text += ':';
        text += std::to_string(entry.length);
    }
    text += "}}";
    return text;
}

}  // namespace vx::store
