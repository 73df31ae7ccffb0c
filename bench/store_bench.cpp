// The settings store and the edits database under load.
//
// - store_set to disk: from `store_apply_values` until `index.json` holds the value, against writing
//   the same index text once with `write_file_atomic` (the floor). The writer's 300 ms coalescing
//   delay is part of the first number by design; the ratio shows what is left besides it.
// - edits_put / edits_get of 1,000 documents of 50 KB through the command dispatch, against plain
//   prepared statements on a bare connection doing the same inserts and selects.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include <benchmark/benchmark.h>

#include "desktop/src/core/app.hpp"
#include "desktop/src/edits/commands.hpp"
#include "desktop/src/edits/edits_db.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/fs/fs.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 1000;
constexpr std::size_t kDocumentBytes = 50 * 1024;

// The process id keeps parallel runs apart and the counter keeps calls within one run apart. A
// folder left by an earlier process with the same id is emptied first. The caller removes the
// folder when done.
fs::path fresh_folder(std::string_view name) {
    static std::atomic<int> counter{0};
    auto path = fs::temp_directory_path() /
                ("vx-bench-" + std::string(name) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// The filler is sized from the prefix, so every document has exactly `kDocumentBytes` bytes
// whatever the digits of `n`: for 7 the prefix takes 16 bytes, 51,182 fillers follow, and the
// closing two make 51,200.
std::string document(int n) {
    std::string text = "{\"n\":" + std::to_string(n) + ",\"clips\":\"";
    text += std::string(kDocumentBytes - text.size() - 2, 'c');
    text += "\"}";
    return text;
}

void BM_IndexWriteReference(benchmark::State& state) {
    auto folder = fresh_folder("index");
    const std::string text = "{\"inline\":{\"vestrolux_theme\":\"dark\"},\"spilled\":{}}";
    for (auto _ : state) benchmark::DoNotOptimize(vx::platform::fs::write_file_atomic(folder / "index.json", text));
    fs::remove_all(folder);
}
// Real time, because a thread waiting for the disk uses hardly any processor time.
BENCHMARK(BM_IndexWriteReference)->UseRealTime();

void BM_StoreSetToDisk(benchmark::State& state) {
    auto folder = fresh_folder("store");
    auto store = vx::store::open_store(folder, nullptr).value();
    int n = 0;
    for (auto _ : state) {
        // Read before the value is set: a write finishing between the set and a later reading
        // would go unnoticed, and the loop below would wait for one that never comes. Its polling
        // can add about 200 microseconds to a round.
        const auto writes = store->index_writes();
        (void)vx::store::store_apply_values(*store, "{\"vestrolux_theme\":" + std::to_string(++n) + "}");
        while (store->index_writes() == writes) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    vx::store::close_store(*store);
    fs::remove_all(folder);
}
// The count is fixed because each round sits through the 300 ms delay: eight rounds already wait
// about 2.4 s.
BENCHMARK(BM_StoreSetToDisk)->UseRealTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_EditsReference(benchmark::State& state) {
    auto folder = fresh_folder("edits-ref");
    auto db = vx::edits::open_edits_db(folder).value();
    // Built ahead of the timed loop, so that making the text is not measured.
    std::vector<std::string> docs;
    for (int i = 0; i < kDocuments; ++i) docs.push_back(document(i));
    // The database outlives the rounds, so from the second one on the same ids are written again.
    // Statements are prepared anew for each document, which puts that cost into the reference too.
    for (auto _ : state) {
        for (int i = 0; i < kDocuments; ++i) {
            auto insert =
                db->db.prepare("INSERT OR REPLACE INTO picture_edits (id, edits, updated_at) VALUES (?1, ?2, 0)")
                    .value();
            (void)insert.bind(1, "p" + std::to_string(i) + ".png");
            (void)insert.bind(2, docs[i]);
            (void)insert.run();
        }
        for (int i = 0; i < kDocuments; ++i) {
            auto select = db->db.prepare("SELECT edits FROM picture_edits WHERE id = ?1").value();
            (void)select.bind(1, "p" + std::to_string(i) + ".png");
            (void)select.step();
            // Copying the column into a string makes the reference pay for taking the whole
            // document out.
            benchmark::DoNotOptimize(std::string(select.column_text(0)));
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * kDocuments * static_cast<std::int64_t>(kDocumentBytes));
    fs::remove_all(folder);
}
BENCHMARK(BM_EditsReference)->UseRealTime()->Unit(benchmark::kMillisecond);

// Turns the callback dispatch into a blocking call. The callback borrows the local promise, and
// `get` holds this frame until a reply is set; a command that never replied would block here for
// ever.
vx::Reply call(vx::App& app, vx::CommandCall call) {
    std::promise<vx::Reply> replied;
    auto reply = replied.get_future();
    app.commands().dispatch(std::move(call), [&](vx::Reply r) { replied.set_value(std::move(r)); });
    return reply.get();
}

void BM_EditsPutGet(benchmark::State& state) {
    auto folder = fresh_folder("edits");
    vx::App app(vx::AppPaths::under(folder, folder), 2);
    app.states().manage<vx::edits::EditsDb>(vx::edits::open_edits_db(folder).value());
    // The calls below find their commands by name, so binding comes before the first dispatch.
    vx::edits::bind_edits_commands(app);
    std::vector<std::string> bodies;
    for (int i = 0; i < kDocuments; ++i) bodies.push_back("{\"edits\":" + document(i) + "}");
    for (auto _ : state) {
        for (int i = 0; i < kDocuments; ++i) {
            const std::string id = "p" + std::to_string(i) + ".png";
            call(app,
                 {"edits_put", vx::RawBytes{bodies[i]}, {{"x-edits-kind", "picture"}, {"x-edits-id", id}}, "studio"});
        }
        // One id per call, although `ids` is a list, to match the reference's one select per
        // document.
        for (int i = 0; i < kDocuments; ++i) {
            const std::string id = "p" + std::to_string(i) + ".png";
            benchmark::DoNotOptimize(
                call(app, {"edits_get", vx::Json{{"kind", "picture"}, {"ids", {id}}}, {}, "studio"}));
        }
    }
    // Counts 102,400,000 document bytes a round, written and read, as the reference does; the 10
    // bytes of wrapping around each body are left out.
    state.SetBytesProcessed(state.iterations() * 2 * kDocuments * static_cast<std::int64_t>(kDocumentBytes));
    fs::remove_all(folder);
}
BENCHMARK(BM_EditsPutGet)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
