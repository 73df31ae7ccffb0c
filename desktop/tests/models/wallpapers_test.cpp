// The wallpaper catalogue as an allow-list, and wallpaper downloads with their events and list.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "desktop/src/wallpapers/wallpapers.hpp"
#include "desktop/tests/models/file_server.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::wallpapers {
namespace {

namespace fs = std::filesystem;
using verified::testing::FileServer;
using verified::testing::pattern_bytes;

// The lookup compares the download name whole and case-sensitively. Another extension, an
// upper-case spelling, a leading path, its percent-encoded form and the empty name get one and the
// same refusal, with the refused name echoed back unchanged.
TEST(Catalogue, FindsExactDownloadNamesOnly) {
    auto catalogue = builtin_catalogue();
    // The count is pinned, so adding or dropping a built-in entry means changing this number as
    // well.
    EXPECT_EQ(catalogue->size(), 72u);
    for (auto name : {"tidal-silk.webp", "27-Golden-Gate-Bridge.webp", "tidal-silk-v2.webp", "nasa-space.webp"}) {
        auto found = catalogue->find(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ((*found)->download, name);
    }
    for (auto name : {"27-Golden-Gate-Bridge.jpg", "vestro_tidal_silk", "TIDAL-SILK.WEBP", "tidal-silk.jpg",
                      "../tidal-silk.webp", "%2E%2E%2Ftidal-silk.webp", ""}) {
        auto found = catalogue->find(name);
        ASSERT_FALSE(found) << name;
        EXPECT_EQ(found.error(), failure(FailureKind::invalid, fmt::format("not a Vestrolux wallpaper: {}", name)));
    }
    // Every name a plain file name.
    catalogue->each([](const Entry& entry) {
        // Names end up as files directly in the wallpapers folder, so a slash in one would point
        // outside that flat layout.
        EXPECT_TRUE(entry.download.ends_with(".webp")) << entry.download;
        EXPECT_EQ(entry.download.find('/'), std::string::npos) << entry.download;
    });
    // A text that does not read adds nothing; the other still does.
    Catalogue partly({std::string_view("[{\"download\": \"a.webp\"}]"), std::string_view(R"([["b.webp", 1, "x"]])")});
    // The object in the first text has a download but neither bytes nor sha256, so it counts for
    // nothing. The second text gives its entry as a positional array, and the hash "x" is not
    // refused at this stage: 0 + 1 = 1.
    EXPECT_EQ(partly.size(), 1u);
}

// Two first callers at once: both answered from one build.
TEST(Catalogue, BuiltOnceForCallersAtOnce) {
    // Written by the other thread and read here only after join, so it needs no lock of its own.
    std::shared_ptr<const Catalogue> first;
    std::thread other([&] { first = builtin_catalogue(); });
    auto second = builtin_catalogue();
    other.join();
    // Compares addresses, not contents: two equal catalogues built separately would fail here.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_TRUE(second->find("tidal-silk.webp"));
}

// Keeps the parsed payload of each progress event and drops events of other names. emit locks
// because fetches may report from several threads at once.
class RecordingSink final : public EventSink {
public:
    void emit(std::string_view event, std::string_view payload, std::optional<std::string_view>) override {
        std::lock_guard lock(mutex);
        if (event == "wallpaper://progress") payloads.push_back(Json::parse(payload));
    }
    std::mutex mutex;
    std::vector<Json> payloads;
};

class WallpapersTest : public ::testing::Test {
protected:
    // The download folder has to exist before a fetch, since fetch_wallpaper does not create it.
    // The remote points at the local FileServer, and a catalogue of two entries replaces the
    // built-in one so that sizes and hashes fit the bytes served here.
    void SetUp() override {
        app.set_event_sink(&sink);
        fs::create_directories(folder);
        state.folder = folder;
        state.remote = make_remote();
        state.catalogue = std::make_shared<const Catalogue>(std::vector<std::string_view>{catalogue_text});
    }
    // The app holds a plain pointer to the sink, and sink is declared after app and so destroyed
    // before it. Detaching here keeps the app from emitting into a dead object while it shuts
    // down.
    void TearDown() override { app.set_event_sink(nullptr); }
    verified::Remote make_remote() { return verified::make_remote(server.base(), "wallpapers", server.origin()); }

    const std::string small = pattern_bytes(300, 'w');
    const std::string large = pattern_bytes(8000, 'v');
    // Built from small and large, so it must stay declared below them: members are initialised in
    // declaration order. Sizes and hashes are computed, so changing a pattern needs no other edit.
    const std::string catalogue_text =
        fmt::format(R"([{{"download": "tidal-silk.webp", "bytes": {}, "sha256": "{}"}},
                        {{"download": "cobalt-flow.webp", "bytes": {}, "sha256": "{}"}}])",
                    small.size(), crypto::sha256_hex(small), large.size(), crypto::sha256_hex(large));
    // Declared before folder and app, which take their paths from it.
    vx::test::TempFolder data{"vx-wallpapers"};
    fs::path folder = data.path() / "wallpapers";
    FileServer server{"/api/desktop/wallpapers"};
    App app{AppPaths::under(data.path() / "roaming", data.path() / "local"), 2};
    RecordingSink sink;
    Wallpapers state;
};

// Two threads ask for the same file at once. However the calls overlap, both must succeed with one
// request to the server and one pair of events between them.
TEST_F(WallpapersTest, FetchDownloadsOnceWithFirstAndLastEvents) {
    server.serve("tidal-silk.webp", {.bytes = small});
    std::thread other([&] { EXPECT_TRUE(fetch_wallpaper(app, state, "tidal-silk.webp")); });
    EXPECT_TRUE(fetch_wallpaper(app, state, "tidal-silk.webp"));
    other.join();
    EXPECT_EQ(vx::test::read_file(folder / "tidal-silk.webp"), small);
    // With 300 bytes the events read 0 of 300, then 300 of 300, and nothing between.
    const auto total = small.size();
    EXPECT_EQ(sink.payloads,
              (std::vector<Json>{Json{{"file", "tidal-silk.webp"}, {"received", 0}, {"total", total}},
                                 Json{{"file", "tidal-silk.webp"}, {"received", total}, {"total", total}}}));
    EXPECT_EQ(server.requests("tidal-silk.webp"), 1);

    // On disk: null, no request, no event.
    sink.payloads.clear();
    EXPECT_TRUE(fetch_wallpaper(app, state, "tidal-silk.webp"));
    EXPECT_TRUE(sink.payloads.empty());
    EXPECT_EQ(server.requests("tidal-silk.webp"), 1);
}

TEST_F(WallpapersTest, FailuresAsPagesReadThem) {
    vx::test::LogCapture log(data.path());
    // The first case serves 301 bytes where the catalogue says 300, which is a content failure
    // (invalid). The second is a failed answer from the server (network).
    const std::pair<verified::testing::Served, CommandFailure> cases[] = {
        {{.bytes = small + "x"}, failure(FailureKind::invalid, "tidal-silk.webp is larger than expected")},
        {{.bytes = small, .status = 500},
         failure(FailureKind::network, "the server answered 500 Internal Server Error")},
    };
    for (const auto& [served, expected] : cases) {
        server.serve("tidal-silk.webp", served);
        auto done = fetch_wallpaper(app, state, "tidal-silk.webp");
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), expected);
        // Not even a partial file may stay behind; a leftover from one case would also spoil the
        // next.
        EXPECT_TRUE(fs::is_empty(folder));
    }
    // The log line adds the file name and the kind of error, while the page gets only the message.
    EXPECT_NE(log.text().find(R"(wallpapers: tidal-silk.webp: Mismatch("tidal-silk.webp is larger than expected"))"),
              std::string::npos);
    EXPECT_EQ(fetch_wallpaper(app, state, "27-Golden-Gate-Bridge.jpg").error(),
              failure(FailureKind::invalid, "not a Vestrolux wallpaper: 27-Golden-Gate-Bridge.jpg"));

    // The folder gone while running: io once the server answered.
    server.serve("tidal-silk.webp", {.bytes = small});
    // Removed after SetUp made it, so the failure comes from writing the file and not from the
    // request.
    fs::remove_all(folder);
    sink.payloads.clear();
    auto gone = fetch_wallpaper(app, state, "tidal-silk.webp");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, FailureKind::io);
    // Must be an ASSERT, as front() on an empty vector is undefined.
    ASSERT_FALSE(sink.payloads.empty());  // the server had answered
    EXPECT_EQ(sink.payloads.front()["received"], 0);
    // A missing folder lists as empty and is not an error.
    EXPECT_EQ(list_wallpapers(state), Json::array());
    EXPECT_FALSE(fs::exists(folder));  // made again only at the next start
}

// A file is listed when its name is in the catalogue and its size is the declared one.
// cobalt-flow.webp has 7999 of 8000 bytes, other.webp is no catalogue name, and the .part file is
// complete but still carries its temporary name.
TEST_F(WallpapersTest, ListsOnlyCompleteCatalogueFiles) {
    EXPECT_EQ(list_wallpapers(state), Json::array());
    vx::test::write_file(folder / "tidal-silk.webp", small);
    vx::test::write_file(folder / "cobalt-flow.webp", large.substr(1));  // one byte short
    vx::test::write_file(folder / "other.webp", small);
    vx::test::write_file(folder / ".cobalt-flow.webp.1.part", large);
    EXPECT_EQ(list_wallpapers(state), Json::array({"tidal-silk.webp"}));
}

}  // namespace
}  // namespace vx::wallpapers

namespace vx::wallpapers {
namespace {

// Between the first and the last event, at most one per 250 ms, and never one saying "done" early.
TEST_F(WallpapersTest, EventsBetweenAreThrottledOnTheClock) {
    // Shared with the lambda, which keeps its own reference, so the clock lives as long as state
    // uses it.
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    // Each piece moves the clock on by 100 ms: pieces 1-2 are silent, piece 3 (300 ms) reports, …
    state.monotonic = [clock] { return *clock += std::chrono::milliseconds(100); };
    // Released before the fetch, because the fetch blocks this thread until the download has
    // ended.
    server.serve("cobalt-flow.webp", {.bytes = large, .held = true});
    server.release();
    ASSERT_TRUE(fetch_wallpaper(app, state, "cobalt-flow.webp"));
    std::lock_guard lock(sink.mutex);
    // At least two, so that front and back below are different events.
    ASSERT_GE(sink.payloads.size(), 2u);
    EXPECT_EQ(sink.payloads.front()["received"], 0);
    EXPECT_EQ(sink.payloads.back()["received"], large.size());
    // Skips the first and the last event: with 4 payloads it visits 1 and 2. Writing i + 1 < size
    // avoids size - 1, which would wrap around on an empty vector.
    for (std::size_t i = 1; i + 1 < sink.payloads.size(); ++i) {
        EXPECT_LT(sink.payloads[i]["received"].get<std::uint64_t>(), large.size());
        // Strictly rising, so no event repeats a count already reported.
        EXPECT_GT(sink.payloads[i]["received"].get<std::uint64_t>(),
                  sink.payloads[i - 1]["received"].get<std::uint64_t>());
    }
    // At most 8 pieces (however curl joins them) at 100 ms each: 2 throttled events between at most.
    EXPECT_LE(sink.payloads.size(), 2u + 3u);
}

}  // namespace
}  // namespace vx::wallpapers
