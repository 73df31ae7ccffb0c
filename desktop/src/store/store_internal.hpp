#pragma once
// What the store's own sources share: its state and the writer that saves `index.json`.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <spdlog/logger.h>

#include "desktop/src/store/store.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::store {

std::shared_ptr<spdlog::logger> store_log();

// Lock order: the secrets save lock or the disk lock (never both) before the map lock; the vault lock
// and the watch lock are never held with another. Only the disk lock is held across file I/O.
struct StoreState {
    StoreState(std::filesystem::path store_folder, StoreOptions store_options)
        : folder(std::move(store_folder)), options(store_options) {}

    const std::filesystem::path folder;
    const StoreOptions options;

    // Guards the fields up to the wake signal; held only for work in memory.
    std::mutex map_mutex;
    std::unordered_map<std::string, StoreEntry> entries;
    bool dirty = false;            // `index.json` is behind the entries
    std::uint64_t generation = 0;  // counts changes, so a write knows whether it caught up with them
    // Keys whose blob file goes once an `index.json` that no longer names them is on disk. A key that
    // spills again leaves this set before its new blob could be taken for the old one.
    std::unordered_set<std::string> doomed_blobs;
    bool closed = false;
    std::uint64_t index_writes = 0;
    std::uint64_t index_write_failures = 0;
    // The writer waits on it; every change gives it once, after the map lock was released.
    std::condition_variable wake;

    // Orders the store's file writes (blob renames, index writes, blob deletions), so that a batch's
    // blobs and the index naming them reach disk together and a deletion never overtakes the index.
    std::mutex disk_mutex;
    bool index_failing = false;  // guarded by the disk lock: the last index write failed

    std::mutex vault_mutex;
    std::shared_ptr<secrets::SecretVault> vault;

    std::mutex secrets_save_mutex;
    // A vault save failed: the next change tries again, secret or not.
    std::atomic<bool> secrets_unsaved{false};

    mutable std::mutex watch_mutex;
    std::vector<KeyWatch> watches;

    // Started by `open_store`, joined by `close_store` or the destructor; both run on the main thread.
    platform::process::OwnedThread writer;
};

// Counts one change made under the map lock: the writer must save it.
inline void mark_changed(StoreState& state) {
    state.dirty = true;
    ++state.generation;
}

// Writes `index.json` when the entries changed since the last write, then deletes the blob files that
// index no longer names. `flush_index_locked` expects the caller to hold the disk lock.
void flush_index(StoreState& state);
void flush_index_locked(StoreState& state);

// The body of the thread `store-flush`.
void run_writer(StoreState& state);
// Tells the writer to end and waits for it; a write in progress finishes first.
void stop_writer(StoreState& state);

}  // namespace vx::store
