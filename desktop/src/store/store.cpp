// Reads, writes and removals of the entries, and the vault save of the secret ones.
#include "desktop/src/store/store.hpp"

#include <algorithm>
#include <mutex>

#include "common/json/raw_json.hpp"
#include "desktop/src/store/store_internal.hpp"
#include "platform/fs/fs.hpp"

namespace vx::store {
namespace {

void append_member(std::string& out, std::string_view key, std::string_view raw) {
    if (out.size() > 1) out += ',';
    json::raw::append_string(out, key);
    out += ':';
    out += raw;
}

bool spills(const json::raw::Member& member) { return member.raw.size() > kInlineLimit && !is_secret_key(member.key); }

// Every blob of the batch reaches its temporary file before any is renamed, so a batch that fails
// while writing leaves no blob that disagrees with the index. The caller holds the disk lock.
Result<void> write_blobs(const std::filesystem::path& folder, const std::vector<const json::raw::Member*>& writes) {
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> staged;
    const auto discard_staged = [&](std::size_t from) {
        std::error_code ignored;
        for (std::size_t i = from; i < staged.size(); ++i) std::filesystem::remove(staged[i].first, ignored);
    };
    for (const auto* member : writes) {
        if (!spills(*member)) continue;
        auto path = blob_path(folder, member->key);
        auto temporary = platform::fs::temporary_path(path);
        staged.emplace_back(temporary, path);
        if (auto written = platform::fs::write_and_flush(temporary, member->raw); !written) {
            discard_staged(0);
            return written;
        }
    }
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (auto moved = platform::fs::replace_file(staged[i].first, staged[i].second); !moved) {
            discard_staged(i);
            return moved;
        }
    }
    return {};
}

// A later member of the same key wins; each key is written once, in the order of its last member.
std::vector<const json::raw::Member*> last_of_each_key(const std::vector<json::raw::Member>& members) {
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < members.size(); ++i) last[members[i].key] = i;
    std::vector<const json::raw::Member*> writes;
    writes.reserve(last.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (last[members[i].key] == i) writes.push_back(&members[i]);
    }
    return writes;
}

}  // namespace

void Store::watch_keys(KeyWatch watch) {
    std::lock_guard lock(state_->watch_mutex);
    state_->watches.push_back(std::move(watch));
}

std::vector<std::function<void(App&)>> Store::reactions(const std::vector<std::string>& keys, KeyChange change) const {
    std::vector<std::function<void(App&)>> run;
    std::lock_guard lock(state_->watch_mutex);
    for (const auto& watch : state_->watches) {
        const auto& react = change == KeyChange::written ? watch.on_written : watch.on_removed;
        if (!react) continue;
        const bool concerned = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
            return std::find(watch.keys.begin(), watch.keys.end(), key) != watch.keys.end();
        });
        if (concerned) run.push_back(react);
    }
    return run;
}

Result<std::string> store_read_keys(Store& store, const std::optional<std::vector<std::string>>& keys) {
    auto& state = store.state();
    std::string answer;
    answer.reserve(256);
    answer += '{';
    std::vector<std::pair<std::string, std::uint64_t>> spilled;
    {
        std::lock_guard lock(state.map_mutex);
        const auto take = [&](const std::string& key, const StoreEntry& entry) {
            if (entry.kind == EntryKind::spilled) {
                spilled.emplace_back(key, entry.length);
            } else {
                append_member(answer, key, entry.raw);
            }
        };
        if (keys) {
            for (const auto& key : *keys) {
                if (auto found = state.entries.find(key); found != state.entries.end()) take(key, found->second);
            }
        } else {
            for (const auto& [key, entry] : state.entries) take(key, entry);
        }
    }
    std::uint64_t room = 0;
    for (const auto& item : spilled) room += item.second + item.first.size() + 4;
    answer.reserve(answer.size() + room + 1);
    for (const auto& [key, length] : spilled) {
        // A blob that cannot be opened is left out; one that fails while being read fails the read.
        auto content = VX_TRY(platform::fs::read_file(blob_path(state.folder, key)));
        if (!content) continue;
        auto raw = json::raw::whole_value(*content);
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
    auto& state = store.state();
    auto members = json::raw::object_members(text);
    if (!members) return std::unexpected(failure(FailureKind::json, members.error()));
    const auto writes = last_of_each_key(*members);
    const bool writes_blobs =
        std::any_of(writes.begin(), writes.end(), [](const auto* member) { return spills(*member); });

    // A batch that writes blob files holds the disk lock until the index naming them is on disk, so a
    // restart never pairs these blobs with an older index, nor deletes one of them for an older change.
    std::unique_lock<std::mutex> disk;
    if (writes_blobs) {
        disk = std::unique_lock(state.disk_mutex);
        VX_TRY_VOID(write_blobs(state.folder, writes));
    }

    std::vector<ChangeItem> changes;
    changes.reserve(writes.size());
    bool secret_changed = false;
    {
        std::lock_guard lock(state.map_mutex);
        for (const auto* member : writes) {
            StoreEntry entry;
            if (spills(*member)) {
                entry = StoreEntry{EntryKind::spilled, {}, member->raw.size()};
                state.doomed_blobs.erase(member->key);
                changes.push_back({member->key, true, {}});
            } else {
                const bool secret = is_secret_key(member->key);
                secret_changed |= secret;
                entry = StoreEntry{secret ? EntryKind::secret : EntryKind::inline_value, std::string(member->raw)};
                changes.push_back({member->key, false, std::string(member->raw)});
            }
            auto found = state.entries.find(member->key);
            if (found == state.entries.end()) {
                state.entries.emplace(member->key, std::move(entry));
                continue;
            }
            // The old blob stays until an index without it is on disk.
            if (found->second.kind == EntryKind::spilled && entry.kind != EntryKind::spilled)
                state.doomed_blobs.insert(member->key);
            found->second = std::move(entry);
        }
        mark_changed(state);
    }
    if (writes_blobs) {
        flush_index_locked(state);
        disk.unlock();
    }
    state.wake.notify_one();
    if (secret_changed || state.secrets_unsaved) save_secrets(store);
    return changes;
}

Result<bool> store_update_value(
    App& app, Store& store, std::string_view key,
    const std::function<std::optional<std::string>(std::optional<std::string_view>)>& change) {
    if (is_secret_key(key))
        return std::unexpected(failure(FailureKind::invalid, "a secret key is not updated in place"));
    auto& state = store.state();
    const std::string name(key);
    const std::string quoted = json::raw::quote(key);
    std::optional<std::string> written;
    {
        std::lock_guard lock(state.map_mutex);
        auto found = state.entries.find(name);
        // A value kept in its own blob file is read and written through the disk: the general path.
        if (found == state.entries.end() || found->second.kind == EntryKind::inline_value) {
            std::optional<std::string_view> raw;
            if (found != state.entries.end()) raw = found->second.raw;
            auto next = change(raw);
            if (!next) return false;
            auto members = json::raw::object_members("{" + quoted + ":" + *next + "}");
            if (!members || members->size() != 1)
                return std::unexpected(failure(FailureKind::json, members ? "not one value" : members.error()));
            if (next->size() <= kInlineLimit) {
                state.entries.insert_or_assign(name, StoreEntry{EntryKind::inline_value, *next});
                mark_changed(state);
                written = std::move(next);
            }
        }
    }
    if (written) {
        state.wake.notify_one();
        VX_TRY_VOID(emit_store_changed(app, "{" + quoted + ":{\"newValue\":" + *written + "}}"));
        return true;
    }
    // Large values: one update at a time among these callers; a page's write may still come between.
    static std::mutex large_updates;
    std::lock_guard lock(large_updates);
    auto current = VX_TRY(store_read_keys(store, std::vector<std::string>{name}));
    auto members = json::raw::object_members(current);
    std::optional<std::string_view> raw;
    if (members && !members->empty()) raw = members->front().raw;
    auto next = change(raw);
    if (!next) return false;
    VX_TRY_VOID(store_write_value(app, store, key, *next));
    return true;
}

std::vector<std::string> store_remove_keys(Store& store, const std::vector<std::string>& keys) {
    auto& state = store.state();
    std::vector<std::string> removed;
    bool secret_changed = false;
    {
        std::lock_guard lock(state.map_mutex);
        for (const auto& key : keys) {
            auto found = state.entries.find(key);
            if (found == state.entries.end()) continue;
            if (found->second.kind == EntryKind::spilled) state.doomed_blobs.insert(key);
            secret_changed |= found->second.kind == EntryKind::secret;
            state.entries.erase(found);
            removed.push_back(key);
        }
        if (removed.empty()) return removed;
        mark_changed(state);
    }
    state.wake.notify_one();
    if (secret_changed || state.secrets_unsaved) save_secrets(store);
    return removed;
}

void save_secrets(Store& store) {
    auto& state = store.state();
    std::shared_ptr<secrets::SecretVault> vault;
    {
        std::lock_guard lock(state.vault_mutex);
        vault = state.vault;
    }
    if (!vault) return;
    std::lock_guard saving(state.secrets_save_mutex);
    std::optional<std::string> text;
    {
        std::lock_guard lock(state.map_mutex);
        for (const auto& [key, entry] : state.entries) {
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
        state.secrets_unsaved = false;
        return;
    }
    // The vault still holds the last secrets it saved; losing those sign-ins over one failed save
    // would be worse than keeping them, so the next change simply tries again.
    state.secrets_unsaved = true;
    store_log()->error("store: secret entries not saved to the keychain ({}); the earlier ones stay", saved.error());
}

std::vector<std::string> store_keys_with_prefix(Store& store, std::string_view prefix) {
    auto& state = store.state();
    std::vector<std::string> keys;
    {
        std::lock_guard lock(state.map_mutex);
        for (const auto& [key, entry] : state.entries) {
            if (key.starts_with(prefix)) keys.push_back(key);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::uint64_t store_bytes_in_use(Store& store, const std::optional<std::vector<std::string>>& keys) {
    auto& state = store.state();
    std::lock_guard lock(state.map_mutex);
    const auto size_of = [](const StoreEntry& entry) -> std::uint64_t {
        return entry.kind == EntryKind::spilled ? entry.length : entry.raw.size();
    };
    std::uint64_t total = 0;
    if (!keys) {
        for (const auto& [key, entry] : state.entries) total += size_of(entry);
        return total;
    }
    for (const auto& key : *keys) {
        if (auto found = state.entries.find(key); found != state.entries.end()) total += size_of(found->second);
    }
    return total;
}

}  // namespace vx::store
