#include "desktop/src/store/store.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/store/index_file.hpp"
#include "desktop/src/store/raw_json.hpp"
#include "desktop/src/store/store_internal.hpp"

namespace vx::store {

std::shared_ptr<spdlog::logger> store_log() {
    static const auto logger = log::get("vestrolux_lib::store");
    return logger;
}

namespace {

void append_member(std::string& out, std::string_view key, std::string_view raw) {
    if (out.size() > 1) out += ',';
    rawjson::append_string(out, key);
    out += ':';
    out += raw;
}

// Entries from a readable `index.json`, or none; an unreadable one is set aside.
std::unordered_map<std::string, StoreEntry> read_index(const std::filesystem::path& folder) {
    std::unordered_map<std::string, StoreEntry> entries;
    const auto index_path = folder / "index.json";
    auto text = read_whole_file(index_path);
    if (!text) return entries;
    auto index = parse_index_file(*text);
    if (!index) {
        store_log()->error("store: index unreadable ({}); starting empty", index.error());
        std::error_code ignored;
        std::filesystem::rename(index_path, folder / "index.corrupt.json", ignored);
        return entries;
    }
    for (auto& member : index->inline_values) {
        entries.insert_or_assign(std::move(member.key), StoreEntry{EntryKind::inline_value, std::string(member.raw)});
    }
    for (auto& [key, length] : index->spilled) {
        entries.insert_or_assign(std::move(key), StoreEntry{EntryKind::spilled, {}, length});
    }
    return entries;
}

}  // namespace

std::uint64_t Store::index_writes() const {
    std::lock_guard lock(map_mutex_);
    return index_writes_;
}

bool Store::has_vault() const {
    std::lock_guard lock(vault_mutex_);
    return vault_ != nullptr;
}

void Store::set_reaction(Reaction reaction, std::function<void(App&)> run) {
    std::lock_guard lock(reactions_mutex_);
    reactions_[reaction] = std::move(run);
}

void Store::react(Reaction reaction, App& app) const {
    std::function<void(App&)> run;
    {
        std::lock_guard lock(reactions_mutex_);
        auto found = reactions_.find(reaction);
        if (found == reactions_.end()) return;
        run = found->second;
    }
    run(app);
}

// The reader's text quotes the value it met, which here would be secret; the log keeps only where.
std::string without_values(std::string_view reader_text) {
    auto at = reader_text.rfind(" at line ");
    return "not a JSON object" + std::string(at == std::string_view::npos ? "" : reader_text.substr(at));
}

// Reads the vault's content into the entries; answers whether the vault must be written again.
std::expected<bool, std::string> load_vault(Store& store, secrets::SecretVault& vault) {
    auto loaded = vault.load();
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return false;
    auto members = rawjson::object_members(**loaded);
    if (!members) {
        store_log()->error("store: keychain item unreadable ({}); replacing it", without_values(members.error()));
        return true;
    }
    std::lock_guard lock(store.map_mutex_);
    for (auto& member : *members) {
        // The index file's value wins over the vault's.
        if (!is_secret_key(member.key) || store.entries_.contains(member.key)) continue;
        store.entries_.emplace(std::move(member.key), StoreEntry{EntryKind::secret, std::string(member.raw)});
    }
    return false;
}

// A secret must not stay in `index.json` or a blob: secret keys that an earlier run left in the files
// become secret entries, kept in the vault when there is one and in memory otherwise. Answers whether
// any moved.
bool move_secrets_out_of_files(Store& store) {
    std::lock_guard lock(store.map_mutex_);
    bool moved = false;
    std::vector<std::string> unreadable;
    for (auto& [key, entry] : store.entries_) {
        if (!is_secret_key(key) || entry.kind == EntryKind::secret) continue;
        moved = true;
        if (entry.kind == EntryKind::inline_value) {
            entry.kind = EntryKind::secret;
            continue;
        }
        const auto blob = blob_path(store.folder_, key);
        auto content = read_whole_file(blob);
        auto raw = content ? rawjson::whole_value(*content) : std::unexpected(content.error().message);
        if (raw) {
            entry = StoreEntry{EntryKind::secret, std::string(*raw)};
            store_log()->warn("store: {} was spilled; moved out of the file", key);
        } else {
            unreadable.push_back(key);
            store_log()->warn("store: {} was spilled and its file is unreadable ({}); dropped", key, raw.error());
        }
        std::error_code ignored;
        std::filesystem::remove(blob, ignored);
    }
    for (const auto& key : unreadable) store.entries_.erase(key);
    if (moved) store.dirty_ = true;
    return moved;
}

Result<std::shared_ptr<Store>> open_store(std::filesystem::path folder, std::shared_ptr<secrets::SecretVault> vault) {
    std::error_code error;
    std::filesystem::create_directories(folder / "blobs", error);
    if (error) return std::unexpected(os_failure(error.value()));

    auto store = std::make_shared<Store>(folder);
    store->entries_ = read_index(folder);

    bool save_needed = false;
    if (vault) {
        auto loaded = load_vault(*store, *vault);
        if (loaded) {
            save_needed = *loaded;
        } else {
            store_log()->error("store: credential store unreadable ({}); secrets kept in memory for this run", loaded.error());
            vault.reset();
        }
    }
    save_needed |= move_secrets_out_of_files(*store);
    if (vault) {
        {
            std::lock_guard lock(store->vault_mutex_);
            store->vault_ = std::move(vault);
        }
        if (save_needed) {
            save_secrets(*store);
            store_log()->info("store: secret entries kept in the keychain");
        }
    }

    std::vector<std::string> session_keys;
    {
        std::lock_guard lock(store->map_mutex_);
        for (const auto& [key, entry] : store->entries_) {
            if (key.starts_with(kSessionPrefix)) session_keys.push_back(key);
        }
    }
    store_remove_keys(*store, session_keys);

    try {
        std::thread writer(store_writer_loop, store);
        pthread_setname_np(writer.native_handle(), "store-flush");
        writer.detach();
    } catch (const std::system_error& failed) {
        return std::unexpected(os_failure(failed.code().value()));
    }
    return store;
}

void store_writer_loop(std::shared_ptr<Store> store) {
    std::unique_lock lock(store->map_mutex_);
    while (true) {
        if (!store->dirty_) {
            if (store->closed_) break;
            store->wake_.wait(lock);
            continue;
        }
        if (store->closed_) break;
        lock.unlock();
        std::this_thread::sleep_for(kFlushDelay);
        lock.lock();
        if (!store->dirty_) continue;
        if (auto written = write_index(store->folder_, store->entries_); written) {
            store->dirty_ = false;
            ++store->index_writes_;
        } else {
            store_log()->error("store: index write failed: {}", written.error().message);
        }
    }
}

void close_store(Store& store) {
    {
        std::lock_guard lock(store.map_mutex_);
        if (store.dirty_ && write_index(store.folder_, store.entries_)) {
            store.dirty_ = false;
            ++store.index_writes_;
        }
    }
    {
        std::lock_guard lock(store.map_mutex_);
        store.closed_ = true;
    }
    store.wake_writer();
}

Result<std::string> store_read_keys(Store& store, const std::optional<std::vector<std::string>>& keys) {
    std::string answer;
    answer.reserve(256);
    answer += '{';
    std::vector<std::pair<std::string, std::uint64_t>> spilled;
    {
        std::lock_guard lock(store.map_mutex_);
        const auto take = [&](const std::string& key, const StoreEntry& entry) {
            if (entry.kind == EntryKind::spilled) {
                spilled.emplace_back(key, entry.length);
            } else {
                append_member(answer, key, entry.raw);
            }
        };
        if (keys) {
            for (const auto& key : *keys) {
                if (auto found = store.entries_.find(key); found != store.entries_.end()) take(key, found->second);
            }
        } else {
            for (const auto& [key, entry] : store.entries_) take(key, entry);
        }
    }
    std::uint64_t room = 0;
    for (const auto& item : spilled) room += item.second + item.first.size() + 4;
    answer.reserve(answer.size() + room + 1);
    for (const auto& [key, length] : spilled) {
        const auto path = blob_path(store.folder_, key);
        auto content = read_whole_file(path);
        if (!content) {
            // A blob that cannot be opened is left out; one that fails while being read fails the read.
            std::error_code ignored;
            if (!std::filesystem::is_regular_file(path, ignored)) continue;
            return std::unexpected(content.error());
        }
        auto raw = rawjson::whole_value(*content);
        if (!raw) {
            store_log()->warn("store: blob of {} is not one JSON value ({}); left out", key, raw.error());
            continue;
        }
        append_member(answer, key, *raw);
    }
    answer += '}';
    return answer;
}

Result<std::vector<ChangeItem>> store_apply_values(Store& store, std::string_view text) {
    auto members = rawjson::object_members(text);
    if (!members) return std::unexpected(failure(FailureKind::json, members.error()));

    // A later member of the same key wins; each key is written once.
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < members->size(); ++i) last[(*members)[i].key] = i;
    std::vector<const rawjson::Member*> writes;
    writes.reserve(last.size());
    for (std::size_t i = 0; i < members->size(); ++i) {
        if (last[(*members)[i].key] == i) writes.push_back(&(*members)[i]);
    }
    const auto spills = [](const rawjson::Member& member) {
        return member.raw.size() > kInlineLimit && !is_secret_key(member.key);
    };

    std::vector<ChangeItem> changes;
    changes.reserve(writes.size());
    bool secret_changed = false;
    {
        std::lock_guard lock(store.map_mutex_);
        // Every blob of the batch reaches its temporary file before any is renamed, so a failing batch
        // leaves no blob that disagrees with the index.
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> staged;
        const auto discard_staged = [&](std::size_t from) {
            std::error_code ignored;
            for (std::size_t i = from; i < staged.size(); ++i) std::filesystem::remove(staged[i].first, ignored);
        };
        for (const auto* member : writes) {
            if (!spills(*member)) continue;
            auto path = blob_path(store.folder_, member->key);
            auto temporary = temporary_path(path);
            staged.emplace_back(temporary, path);
            if (auto written = write_temporary(temporary, member->raw); !written) {
                discard_staged(0);
                return std::unexpected(written.error());
            }
        }
        for (std::size_t i = 0; i < staged.size(); ++i) {
            if (auto moved = move_into_place(staged[i].first, staged[i].second); !moved) {
                discard_staged(i);
                return std::unexpected(moved.error());
            }
        }
        for (const auto* member : writes) {
            StoreEntry entry;
            if (spills(*member)) {
                entry = StoreEntry{EntryKind::spilled, {}, member->raw.size()};
                changes.push_back({member->key, true, {}});
            } else {
                const bool secret = is_secret_key(member->key);
                secret_changed |= secret;
                entry = StoreEntry{secret ? EntryKind::secret : EntryKind::inline_value, std::string(member->raw)};
                changes.push_back({member->key, false, std::string(member->raw)});
            }
            auto found = store.entries_.find(member->key);
            if (found == store.entries_.end()) {
                store.entries_.emplace(member->key, std::move(entry));
                continue;
            }
            if (found->second.kind == EntryKind::spilled && entry.kind != EntryKind::spilled) {
                std::error_code ignored;
                std::filesystem::remove(blob_path(store.folder_, member->key), ignored);
            }
            found->second = std::move(entry);
        }
        store.dirty_ = true;
    }
    store.wake_writer();
    if (secret_changed || store.secrets_unsaved_) save_secrets(store);
    return changes;
}

std::vector<std::string> store_remove_keys(Store& store, const std::vector<std::string>& keys) {
    std::vector<std::string> removed;
    bool secret_changed = false;
    {
        std::lock_guard lock(store.map_mutex_);
        for (const auto& key : keys) {
            auto found = store.entries_.find(key);
            if (found == store.entries_.end()) continue;
            if (found->second.kind == EntryKind::spilled) {
                std::error_code ignored;
                std::filesystem::remove(blob_path(store.folder_, key), ignored);
            }
            secret_changed |= found->second.kind == EntryKind::secret;
            store.entries_.erase(found);
            removed.push_back(key);
        }
        if (removed.empty()) return removed;
        store.dirty_ = true;
    }
    store.wake_writer();
    if (secret_changed || store.secrets_unsaved_) save_secrets(store);
    return removed;
}

void save_secrets(Store& store) {
    std::shared_ptr<secrets::SecretVault> vault;
    {
        std::lock_guard lock(store.vault_mutex_);
        vault = store.vault_;
    }
    if (!vault) return;
    std::lock_guard saving(store.secrets_save_mutex_);
    std::optional<std::string> text;
    {
        std::lock_guard lock(store.map_mutex_);
        for (const auto& [key, entry] : store.entries_) {
            if (entry.kind != EntryKind::secret) continue;
            if (!text) {
                text.emplace();
                text->reserve(512);
                *text += '{';
            }
            append_member(*text, key, entry.raw);
        }
        if (text) *text += '}';
    }
    auto saved = text ? vault->save(*text) : vault->remove();
    if (saved) {
        store.secrets_unsaved_ = false;
        return;
    }
    // The vault still holds the last secrets it saved; losing those sign-ins over one failed save
    // would be worse than keeping them, so the next change simply tries again.
    store.secrets_unsaved_ = true;
    store_log()->error("store: secret entries not saved to the keychain ({}); the earlier ones stay", saved.error());
}

std::vector<std::string> store_keys_with_prefix(Store& store, std::string_view prefix) {
    std::vector<std::string> keys;
    {
        std::lock_guard lock(store.map_mutex_);
        for (const auto& [key, entry] : store.entries_) {
            if (key.starts_with(prefix)) keys.push_back(key);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::uint64_t store_bytes_in_use(Store& store, const std::optional<std::vector<std::string>>& keys) {
    std::lock_guard lock(store.map_mutex_);
    const auto size_of = [](const StoreEntry& entry) -> std::uint64_t {
        return entry.kind == EntryKind::spilled ? entry.length : entry.raw.size();
    };
    std::uint64_t total = 0;
    if (!keys) {
        for (const auto& [key, entry] : store.entries_) total += size_of(entry);
        return total;
    }
    for (const auto& key : *keys) {
        if (auto found = store.entries_.find(key); found != store.entries_.end()) total += size_of(found->second);
    }
    return total;
}

}  // namespace vx::store
