#pragma once
// The settings store: one map from key to JSON value for the whole program, kept as raw JSON text.
//
// Small values live in `index.json`, values over 16384 bytes each in a blob file of their own, and the
// values of the secret keys only in the secret vault (or in memory when there is none). A writer thread
// `store-flush` saves `index.json` a short delay after a change, so a burst of changes costs one write;
// a batch that writes blob files saves the index itself, right after them. A blob file is deleted only
// once an `index.json` that no longer names it is on disk, so a crash at any point leaves every key
// readable with its old or its new value.
//
// Thread-safe: every operation may be called from any thread; `open_store` and `close_store` run on the
// main thread. No lock of the store is held across disk I/O except the disk lock, which orders the
// store's file writes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/secrets/secret_vault.hpp"

namespace vx {
class App;
}

namespace vx::store {

inline constexpr std::size_t kInlineLimit = 16384;  // bytes; longer raw texts are spilled
inline constexpr std::string_view kSessionPrefix = "__session__/";
inline constexpr auto kFlushDelay = std::chrono::milliseconds(300);

enum class EntryKind { inline_value, spilled, secret };

struct StoreEntry {
    EntryKind kind;
    std::string raw;           // inline and secret entries
    std::uint64_t length = 0;  // spilled entries: the byte length of the value in its blob file
};

// What `store_apply_values` reports for each distinct key it wrote.
struct ChangeItem {
    std::string key;
    bool spilled = false;
    std::string raw;  // the stored raw text, when not spilled
};

struct StoreOptions {
    // How long the writer waits after a change before it saves `index.json`; changes made meanwhile
    // join that write.
    std::chrono::milliseconds flush_delay = kFlushDelay;
};

// A module's interest in some keys: what it does when a page changes one of them through the store
// commands. The store itself knows no module; each registers its own keys.
struct KeyWatch {
    std::vector<std::string> keys;
    // Runs once per `store_set` that wrote any of the keys, after `store://changed` went out.
    std::function<void(App&)> on_written;
    // Runs once per `store_remove` or `store_clear` that removed any of the keys, before the removal
    // is announced. Empty: removals pass unseen.
    std::function<void(App&)> on_removed;
};

enum class KeyChange { written, removed };

struct StoreState;

class Store {
public:
    Store(std::filesystem::path folder, StoreOptions options);
    // Ends the writer when `close_store` did not; writes nothing.
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& folder() const;

    // How many times `index.json` has been written, and has failed to be, since opening.
    std::uint64_t index_writes() const;
    std::uint64_t index_write_failures() const;
    bool has_vault() const;

    void watch_keys(KeyWatch watch);
    // The reactions to run for a change of these keys, in the order they were registered, each once.
    std::vector<std::function<void(App&)>> reactions(const std::vector<std::string>& keys, KeyChange change) const;

    // The store's own sources reach its data through this; it is opaque everywhere else.
    StoreState& state() { return *state_; }

private:
    std::unique_ptr<StoreState> state_;
};

// Opens the store in `folder` (created when missing) and starts its writer. A null vault means secret
// entries live in memory for this run. Fails with `io` only when `blobs` cannot be created or the
// writer cannot be started.
Result<std::shared_ptr<Store>> open_store(const std::filesystem::path& folder,
                                          std::shared_ptr<secrets::SecretVault> vault, StoreOptions options = {});

// At exit: ends the writer (waiting for a write in progress), then writes `index.json` when something
// changed since the last write. May be called again; later changes are then written by the next call.
void close_store(Store& store);

// The object text of the requested keys that are set (every key when no list is given): inline and
// secret values first, then spilled ones, each run in request order.
Result<std::string> store_read_keys(Store& store, const std::optional<std::vector<std::string>>& keys);

// Writes every member of one JSON object text; all blobs of the batch reach disk or none does. Sends
// no event.
Result<std::vector<ChangeItem>> store_apply_values(Store& store, std::string_view text);

// Removes the listed keys that are set and answers them, in the order given. Sends no event.
std::vector<std::string> store_remove_keys(Store& store, const std::vector<std::string>& keys);

// Writes every secret entry to the vault (or empties it when there is none); handles its own failures.
void save_secrets(Store& store);

// The keys that begin with the prefix, in ascending byte order.
std::vector<std::string> store_keys_with_prefix(Store& store, std::string_view prefix);

// The bytes the values of the given keys take (each occurrence counts), or of every key.
std::uint64_t store_bytes_in_use(Store& store, const std::optional<std::vector<std::string>>& keys);

// With the application: `store_apply_values` and one `store://changed` for the batch, the values as
// the JSON writer writes them.
Result<void> store_write_values(App& app, Store& store, std::string_view text);
// One key's raw value, and one `store://changed` with that raw text.
Result<void> store_write_value(App& app, Store& store, std::string_view key, std::string_view raw);
// Reads one non-secret key's raw value and replaces it in one step under the store's lock, so a write
// made meanwhile (by the pages) is never overwritten with a value made from an older one. `change`
// gets the raw text (nothing when the key is not set) and answers the new raw text, or nothing to
// leave the key alone; it runs under the lock, so it must be quick and call nothing of the store.
// Answers whether a value was written; a changed value is announced with "store://changed".
Result<bool> store_update_value(
    App& app, Store& store, std::string_view key,
    const std::function<std::optional<std::string>(std::optional<std::string_view>)>& change);
// The object text of one key (`{}` when not set), or nothing when there is no store or the read failed.
std::optional<std::string> store_read_key(App& app, std::string_view key);

// Sends `store://changed` with a JSON payload text; `json` failure when the text is not one value.
Result<void> emit_store_changed(App& app, std::string_view payload);
// Sends the removal payload (each key with an empty object); nothing for an empty list.
Result<void> emit_store_removed(App& app, const std::vector<std::string>& keys);

// File and key rules.
std::filesystem::path blob_path(const std::filesystem::path& folder, std::string_view key);
bool is_secret_key(std::string_view key);

// The text of `index.json` for the entries (secret entries left out).
std::string index_text(const std::unordered_map<std::string, StoreEntry>& entries);

}  // namespace vx::store
