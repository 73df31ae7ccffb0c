#pragma once
// Files fetched from the product's server (models, wallpapers) reach their final names only through
// `download_verified`: streamed into a hidden ".{name}.{uuid}.part" beside the final name, hashed
// while written, checked against the file's record, flushed, renamed, and the folder flushed. So a
// file present with its recorded size counts as fetched; `open_checked` additionally proves the bytes
// before code or a model is loaded from them.
//
// Every function may be called from any thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fd/unique_fd.hpp"
#include "common/json/raw_json.hpp"
#include "common/result/result.hpp"
#include "platform/http/client.hpp"

namespace vx::verified {

// One downloadable file: its plain name in the target folder (also the last segment of its address),
// its exact size and the SHA-256 of its bytes as 64 hexadecimal digits. `from` is where it was
// published: an HTTPS address, or an archive's address, "#" and the member's path inside it.
struct Entry {
    std::string download;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::string from;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Reads one JSON list of entries, each an object {"download", "bytes", "sha256"} with an optional
// "from" (other keys skipped) or an array of exactly the first three values. The failure is the reader's text with its
// line and column.
std::expected<std::vector<Entry>, std::string> read_entries(std::string_view json_list);
// The same for a list inside a larger document, read at the reader, which is left just past the list.
std::expected<std::vector<Entry>, std::string> read_entries(json::raw::Reader& reader);

// Whether folder/download leads, links followed, to a regular file of exactly `bytes` bytes. Never fails.
bool file_matches_entry(const std::filesystem::path& folder, const Entry& entry);

// Opens folder/download read-only and answers its descriptor once the file is known to be the entry's:
// its SHA-256 is computed once per process per file identity (device, inode, size, modification time).
// A file of another size or digest is deleted with a warning and fails as `verify`
// "{download} is not the expected file"; a file that cannot be opened or read fails as `io`.
// The caller loads from the answered descriptor ("/proc/self/fd/<n>"), never from the path again.
Result<UniqueFd> open_checked(const std::filesystem::path& folder, const Entry& entry);

// Test programs only: forgets which file identities were proven.
void forget_checked_files();

// The failure of a verified download.
struct NetworkError {
    std::string text;
};
struct MismatchError {
    std::string text;
};
struct IoError {
    std::string text;
};
struct CancelledError {};
using DownloadError = std::variant<NetworkError, MismatchError, IoError, CancelledError>;

// `Network("…")`, `Mismatch("…")`, `Io("…")` or `Cancelled`, quotes and control characters escaped.
std::string debug_form(const DownloadError& error);
// What a page reads: network, verify, io, cancelled ("the download was stopped").
CommandFailure command_failure(const DownloadError& error);

// Where one family of files comes from.
struct Remote {
    std::string base;   // the family's address without the file name
    std::string label;  // "models" or "wallpapers", in log lines
    // "http://127.0.0.1:<port>" when a test program serves the files over plain HTTP; else empty.
    std::string loopback_origin;
    platform::http::FetchLimits limits;
    // No product server serves this family: each file comes from where its entry says it was
    // published (`Entry::from`), a member of an archive read out while the archive streams past.
    bool from_origin = false;
};
Remote make_remote(std::string base, std::string label, std::string loopback_origin = {});
// base with its trailing "/" removed, "/", then the name.
std::string address_of(const Remote& remote, std::string_view download);

// Where an entry is fetched: the remote's address of its name, or, from the origin, the address in
// `from` and the archive member after its "#" (empty for a plain file).
struct Source {
    std::string address;
    std::string member;
};
Source source_of(const Remote& remote, const Entry& entry);

struct DownloadProgress {
    std::function<void()> answered;                       // the server said yes; before the .part exists
    std::function<void(std::uint64_t total)> received;    // after each piece was checked, hashed and written
};

// Downloads entry.download from the remote into folder. `stop` (may be null) ends it within a second
// with `Cancelled`, deleting the .part. Blocking: run it on an owned thread.
std::expected<void, DownloadError> download_verified(const std::filesystem::path& folder, const Entry& entry,
                                                     const Remote& remote, const DownloadProgress& progress,
                                                     const std::atomic<bool>* stop);

// Deletes ".*.part" leftovers of interrupted downloads directly inside the folder; reports nothing.
void sweep_partial_downloads(const std::filesystem::path& folder);

}  // namespace vx::verified

namespace vx::verified {

// Test programs only: where downloads come from instead of the product's server, and the lists they
// are checked against. Registered as a managed state before set-up; the program never registers it.
struct TestSources {
    std::optional<std::string> server;                // an origin such as "http://127.0.0.1:<port>"
    std::optional<std::string> models_manifest;       // the manifest's JSON text
    std::optional<std::string> wallpapers_catalogue;  // one catalogue's JSON text
};

// The remote for `path` ("/api/desktop/models") on the product's server or the test server. With
// neither (`product_server` empty), files come from their published origins.
Remote remote_for(std::string_view product_server, const TestSources* test, std::string_view path, std::string label);

}  // namespace vx::verified
