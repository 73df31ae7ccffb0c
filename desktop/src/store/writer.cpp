// The writer: saves `index.json` after changes, deletes blob files once no index names them, and says
// once when index writes start failing and once when they work again.
#include <vector>

#include "desktop/src/store/store_internal.hpp"
#include "platform/fs/fs.hpp"

namespace vx::store {
namespace {

struct Snapshot {
    std::string text;
    std::uint64_t generation = 0;
    std::vector<std::string> doomed;
};

// A disk that stays full would otherwise log the same line at every retry until the log is all of it.
void note_index_write(StoreState& state, const Result<void>& written) {
    if (!written) {
        if (!state.index_failing) store_log()->error("store: index write failed: {}", written.error().message);
        state.index_failing = true;
        return;
    }
    if (state.index_failing) store_log()->info("store: index written again");
    state.index_failing = false;
}

}  // namespace

void flush_index_locked(StoreState& state) {
    Snapshot snapshot;
    {
        std::lock_guard lock(state.map_mutex);
        if (!state.dirty) return;
        snapshot.text = index_text(state.entries);
        snapshot.generation = state.generation;
        snapshot.doomed.assign(state.doomed_blobs.begin(), state.doomed_blobs.end());
        state.doomed_blobs.clear();
    }
    auto written = platform::fs::write_file_atomic(state.folder / "index.json", snapshot.text);
    note_index_write(state, written);
    if (!written) {
        std::lock_guard lock(state.map_mutex);
        state.doomed_blobs.insert(snapshot.doomed.begin(), snapshot.doomed.end());
        ++state.index_write_failures;
        return;
    }
    // No key of these can have spilled again meanwhile: that takes the disk lock, which is held here.
    for (const auto& key : snapshot.doomed) {
        std::error_code ignored;
        std::filesystem::remove(blob_path(state.folder, key), ignored);
    }
    std::lock_guard lock(state.map_mutex);
    ++state.index_writes;
    if (state.generation == snapshot.generation) state.dirty = false;
}

void flush_index(StoreState& state) {
    std::lock_guard disk(state.disk_mutex);
    flush_index_locked(state);
}

void run_writer(StoreState& state) {
    std::unique_lock lock(state.map_mutex);
    while (true) {
        state.wake.wait(lock, [&] { return state.dirty || state.closed; });
        if (state.closed) return;
        // Changes made during the delay join this write. Closing cuts it short; `close_store` writes.
        if (state.wake.wait_for(lock, state.options.flush_delay, [&] { return state.closed; })) return;
        lock.unlock();
        flush_index(state);
        lock.lock();
    }
}

void stop_writer(StoreState& state) {
    {
        std::lock_guard lock(state.map_mutex);
        state.closed = true;
    }
    state.wake.notify_all();
    if (state.writer.is_running()) state.writer.join();
}

}  // namespace vx::store
