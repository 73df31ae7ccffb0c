#pragma once
// The settings store: one map from key to JSON value for the whole program, kept as raw JSON text.
//
// Small values live in `index.json`, values over 16384 bytes each in a blob file of their own, and the
// values of the secret keys only in the secret vault (or in memory when there is none). A writer thread
// `store-flush` saves `index.json` 300 ms after a change, so a burst of changes costs one write.
//
// Thread-safe: every operation may be called from any thread. Lock order: the secrets save lock before
// the map lock or the vault lock; the map lock and the vault lock are never held together.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

// Native reactions to a page's write of one of three keys; their owners install them.
enum class Reaction { camera_bubble, window_theme, system_accent };

class Store {
public:
    explicit Store(std::filesystem::path folder) : folder_(std::move(folder)) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // How many times `index.json` has been written since opening (the writer and `close_store`).
    std::uint64_t index_writes() const;
    bool has_vault() const;

    void set_reaction(Reaction reaction, std::function<void(App&)> run);
    void react(Reaction reaction, App& app) const;

private:
    friend Result<std::shared_ptr<Store>> open_store(std::filesystem::path, std::shared_ptr<secrets::SecretVault>);
    friend void store_writer_loop(std::shared_ptr<Store>);
    friend void close_store(Store&);
    friend Result<std::string> store_read_keys(Store&, const std::optional<std::vector<std::string>>&);
    friend Result<std::vector<ChangeItem>> store_apply_values(Store&, std::string_view);
    friend std::vector<std::string> store_remove_keys(Store&, const std::vector<std::string>&);
    friend void save_secrets(Store&);
    friend std::vector<std::string> store_keys_with_prefix(Store&, std::string_view);
    friend std::uint64_t store_bytes_in_use(Store&, const std::optional<std::vector<std::string>>&);
    friend std::expected<bool, std::string> load_vault(Store&, secrets::SecretVault&);
    friend bool move_secrets_out_of_files(Store&);

    void wake_writer() { wake_.notify_one(); }

    const std::filesystem::path folder_;

    mutable std::mutex map_mutex_;
    std::unordered_map<std::string, StoreEntry> entries_;
    bool dirty_ = false;
    bool closed_ = false;
    std::uint64_t index_writes_ = 0;
    std::condition_variable wake_;

    mutable std::mutex vault_mutex_;
    std::shared_ptr<secrets::SecretVault> vault_;

    std::mutex secrets_save_mutex_;
    // A vault save failed: the next change tries again, secret or not.
    std::atomic<bool> secrets_unsaved_{false};

    mutable std::mutex reactions_mutex_;
    std::unordered_map<Reaction, std::function<void(App&)>> reactions_;
};

// Opens the store in `folder` (created when missing) and starts its writer. A null vault means secret
// entries live in memory for this run. Fails with `io` only when `blobs` cannot be created or the
// writer cannot be started.
Result<std::shared_ptr<Store>> open_store(std::filesystem::path folder, std::shared_ptr<secrets::SecretVault> vault);

// The writer thread's body; `open_store` starts it.
void store_writer_loop(std::shared_ptr<Store> store);

// At exit: writes `index.json` when something changed since the last write, then ends the writer.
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
// The object text of one key (`{}` when not set), or nothing when there is no store or the read failed.
std::optional<std::string> store_read_key(App& app, std::string_view key);

// Sends `store://changed` with a JSON payload text; `json` failure when the text is not one value.
Result<void> emit_store_changed(App& app, std::string_view payload);
// Sends the removal payload (each key with an empty object); nothing for an empty list.
Result<void> emit_store_removed(App& app, const std::vector<std::string>& keys);

// File and key rules.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
std::filesystem::path blob_path(const std::filesystem::path& folder, std::string_view key);
bool is_secret_key(std::string_view key);

// Writes `index.json` from the entries (secret entries left out).
Result<void> write_index(const std::filesystem::path& folder, const std::unordered_map<std::string, StoreEntry>& entries);

// The text of `index.json` for the entries.
std::string index_text(const std::unordered_map<std::string, StoreEntry>& entries);

}  // namespace vx::store
