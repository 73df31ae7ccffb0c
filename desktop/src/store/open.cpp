// Opening and closing the store: the index read back, blob files no index names swept away, secrets
// moved out of the files, the pages' per-run keys dropped, and the writer started and ended.

#include <system_error>
#include <unordered_set>

#include "common/json/raw_json.hpp"
#include "common/log/log.hpp"
#include "desktop/src/store/index_file.hpp"
#include "desktop/src/store/store_internal.hpp"
#include "platform/fs/fs.hpp"
#include "platform/process/process.hpp"

namespace vx::store {

std::shared_ptr<spdlog::logger> store_log() {
    static const auto logger = log::get("vestrolux_lib::store");
    return logger;
}

namespace {

struct IndexRead {
    std::unordered_map<std::string, StoreEntry> entries;
    // Every blob file that matters is named here: the index was read, or there is none at all. After an
    // index that could not be read, the blob files stay for whoever looks into it.
    bool names_every_blob = false;
};

IndexRead read_index(const std::filesystem::path& folder) {
    IndexRead read;
    const auto index_path = folder / "index.json";
    auto text = platform::fs::read_file(index_path);
    if (!text || !*text) {
        std::error_code error;
        read.names_every_blob = text && !std::filesystem::exists(index_path, error) && !error;
        return read;
    }
    auto index = parse_index_file(**text);
    if (!index) {
        store_log()->error("store: index unreadable ({}); starting empty", index.error());
        std::error_code ignored;
        std::filesystem::rename(index_path, folder / "index.corrupt.json", ignored);
        return read;
    }
    for (auto& member : index->inline_values) {
        read.entries.insert_or_assign(std::move(member.key),
                                      StoreEntry{EntryKind::inline_value, std::string(member.raw)});
    }
    for (auto& [key, length] : index->spilled) {
        read.entries.insert_or_assign(std::move(key), StoreEntry{EntryKind::spilled, {}, length});
    }
    read.names_every_blob = true;
    return read;
}

// A blob file the index does not name was written by a batch that the program did not live to finish
// (or is a temporary of one); nothing would ever read or delete it.
void sweep_blobs(const std::filesystem::path& folder, const std::unordered_map<std::string, StoreEntry>& entries) {
    std::unordered_set<std::string> named;
    for (const auto& [key, entry] : entries) {
        if (entry.kind == EntryKind::spilled) named.insert(blob_path(folder, key).filename().string());
    }
    std::error_code error;
    for (std::filesystem::directory_iterator file(folder / "blobs", error), end; !error && file != end;
         file.increment(error)) {
        if (named.contains(file->path().filename().string())) continue;
        std::error_code ignored;
        std::filesystem::remove(file->path(), ignored);
    }
}

// The reader's text quotes the value it met, which here would be secret; the log keeps only where.
std::string without_values(std::string_view reader_text) {
    auto at = reader_text.rfind(" at line ");
    return "not a JSON object" + std::string(at == std::string_view::npos ? "" : reader_text.substr(at));
}

// Reads the vault's content into the entries; answers whether the vault must be written again.
std::expected<bool, std::string> load_vault(StoreState& state, secrets::SecretVault& vault) {
    auto loaded = vault.load();
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return false;
    auto members = json::raw::object_members(**loaded);
    if (!members) {
        store_log()->error("store: keychain item unreadable ({}); replacing it", without_values(members.error()));
        return true;
    }
    std::lock_guard lock(state.map_mutex);
    for (auto& member : *members) {
        // The index file's value wins over the vault's.
        if (!is_secret_key(member.key) || state.entries.contains(member.key)) continue;
        state.entries.emplace(std::move(member.key), StoreEntry{EntryKind::secret, std::string(member.raw)});
    }
    return false;
}

// A secret must not stay in `index.json` or a blob: secret keys that an earlier run left in the files
// become secret entries, kept in the vault when there is one and in memory otherwise. Answers whether
// any moved.
bool move_secrets_out_of_files(StoreState& state) {
    bool moved = false;
    std::vector<std::string> spilled;
    {
        std::lock_guard lock(state.map_mutex);
        for (auto& [key, entry] : state.entries) {
            if (!is_secret_key(key) || entry.kind == EntryKind::secret) continue;
            moved = true;
            if (entry.kind == EntryKind::spilled) spilled.push_back(key);
            else entry.kind = EntryKind::secret;
        }
    }
    for (const auto& key : spilled) {
        auto content = platform::fs::read_file(blob_path(state.folder, key));
        std::expected<std::string_view, std::string> raw = std::unexpected(std::string("no file to open"));
        if (!content) raw = std::unexpected(content.error().message);
        else if (*content) raw = json::raw::whole_value(**content);
        {
            std::lock_guard lock(state.map_mutex);
            if (raw) state.entries.insert_or_assign(key, StoreEntry{EntryKind::secret, std::string(*raw)});
            else state.entries.erase(key);
            // The index on disk still names the blob; it goes once the next index is written.
            state.doomed_blobs.insert(key);
        }
        if (raw) store_log()->warn("store: {} was spilled; moved out of the file", key);
        else store_log()->warn("store: {} was spilled and its file is unreadable ({}); dropped", key, raw.error());
    }
    if (moved) {
        std::lock_guard lock(state.map_mutex);
        mark_changed(state);
    }
    return moved;
}

}  // namespace

Store::Store(std::filesystem::path folder, StoreOptions options)
    : state_(std::make_unique<StoreState>(std::move(folder), options)) {}

Store::~Store() { stop_writer(*state_); }

const std::filesystem::path& Store::folder() const { return state_->folder; }

std::uint64_t Store::index_writes() const {
    std::lock_guard lock(state_->map_mutex);
    return state_->index_writes;
}

std::uint64_t Store::index_write_failures() const {
    std::lock_guard lock(state_->map_mutex);
    return state_->index_write_failures;
}

bool Store::has_vault() const {
    std::lock_guard lock(state_->vault_mutex);
    return state_->vault != nullptr;
}

Result<std::shared_ptr<Store>> open_store(const std::filesystem::path& folder,
                                          std::shared_ptr<secrets::SecretVault> vault, StoreOptions options) {
    std::error_code error;
    std::filesystem::create_directories(folder / "blobs", error);
    if (error) return std::unexpected(os_failure(error.value()));

    auto read = read_index(folder);
    if (read.names_every_blob) sweep_blobs(folder, read.entries);
    auto store = std::make_shared<Store>(folder, options);
    auto& state = store->state();
    state.entries = std::move(read.entries);

    bool save_needed = false;
    if (vault) {
        auto loaded = load_vault(state, *vault);
        if (loaded) {
            save_needed = *loaded;
        } else {
            store_log()->error("store: credential store unreadable ({}); secrets kept in memory for this run",
                               loaded.error());
            vault.reset();
        }
    }
    save_needed |= move_secrets_out_of_files(state);
    if (vault) {
        {
            std::lock_guard lock(state.vault_mutex);
            state.vault = std::move(vault);
        }
        if (save_needed) {
            save_secrets(*store);
            store_log()->info("store: secret entries kept in the keychain");
        }
    }

    std::vector<std::string> session_keys;
    {
        std::lock_guard lock(state.map_mutex);
        for (const auto& [key, entry] : state.entries) {
            if (key.starts_with(kSessionPrefix)) session_keys.push_back(key);
        }
    }
    store_remove_keys(*store, session_keys);
    // What opening changed is saved before anything else runs, so the blob files it gave up go now.
    flush_index(state);

    auto writer =
        platform::process::OwnedThread::start("store-flush", [&state](const std::stop_token&) { run_writer(state); });
    if (!writer) return std::unexpected(failure(FailureKind::io, "store: the writer did not start: " + writer.error()));
    state.writer = std::move(*writer);
    return store;
}

void close_store(Store& store) {
    stop_writer(store.state());
    flush_index(store.state());
}

}  // namespace vx::store
