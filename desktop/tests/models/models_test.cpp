// The model manifest, bundles on disk, status, removal, the lease, and bundle downloads against a file
// server on 127.0.0.1, on a small manifest of the shipped shape (three shared files, two bundles).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include <fmt/format.h>

#include "desktop/src/models/downloads.hpp"
#include "desktop/src/models/manage.hpp"
#include "desktop/src/onnx/onnx.hpp"
#include "desktop/tests/models/file_server.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::models {
namespace {

namespace fs = std::filesystem;
using verified::testing::FileServer;
using verified::testing::pattern_bytes;
using verified::testing::Served;

// runtime, licence, notices shared; s1 s2 speech; b1 subject.
struct SmallManifest {
    // No two sizes are equal, so a sum with the wrong file in it shows. The shared files make
    // 40,500 bytes, speech 50,200 and subject 60,500.
    std::map<std::string, std::string> bytes{
        {"rt.so", pattern_bytes(40'000, 'r')},       {"rt-LICENSE.txt", pattern_bytes(300, 'l')},
        {"rt-Notices.txt", pattern_bytes(200, 'n')}, {"s1.onnx", pattern_bytes(9'000, 's')},
        {"s2.json", pattern_bytes(700, 't')},        {"b1.onnx", pattern_bytes(20'000, 'b')}};
    std::string json() const {
        std::string files;
        // A fixed order with the runtime first, where walking the map would sort by name. The
        // tests on removal and on held downloads depend on which files come before others.
        for (auto name : {"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "s1.onnx", "s2.json", "b1.onnx"}) {
            if (!files.empty()) files += ",\n";
            const auto& b = bytes.at(name);
            files += fmt::format(R"(  {{"download": "{}", "bytes": {}, "sha256": "{}", "from": "test"}})", name,
                                 b.size(), crypto::sha256_hex(b));
        }
        // Doubled braces are fmt's way of writing one brace. The exact spacing of the bundle lists
        // matters as well, since a test below searches this text in order to edit it.
        return fmt::format(R"({{"files": [
{}
], "bundles": {{"speech": ["rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "s1.onnx", "s2.json"],
 "subject": ["rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "b1.onnx"]}}}})",
                           files);
    }
    // at() throws on a misspelt name, so a typing error cannot quietly lower an expected total.
    std::uint64_t size(std::initializer_list<const char*> names) const {
        std::uint64_t total = 0;
        for (auto name : names) total += bytes.at(name).size();
        return total;
    }
};

class ModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, b] : manifest.bytes) server.serve(name, {.bytes = b});
        models = make();
    }
    // Without an argument the callback stays empty, so the tests that use the default know nothing
    // of a loaded runtime. A test that needs another answer replaces models with a new one.
    std::shared_ptr<Models> make(std::function<bool()> runtime_loaded = {}) {
        auto read = read_manifest(manifest.json());
        EXPECT_TRUE(read) << read.error();
        return std::make_shared<Models>(ModelsConfig{
            .manifest = *read,
            .folder = data.path() / "models",
            .remote = server.remote(),
            .progress =
                [this](const ModelsProgress& p) {
                    // Several fetches can run at once on different threads, and each may report
                    // progress, so the list needs the lock.
                    std::lock_guard lock(events_lock);
                    events.push_back(p);
                },
            .monotonic = {},
            .runtime_loaded = std::move(runtime_loaded),
        });
    }
    // Creates the folder even for an empty list; put({}) is used for just that.
    void put(std::initializer_list<const char*> names) {
        fs::create_directories(models->folder());
        for (auto name : names) vx::test::write_file(models->folder() / name, manifest.bytes.at(name));
    }
    std::vector<ModelsProgress> events_of(Bundle bundle) {
        std::lock_guard lock(events_lock);
        std::vector<ModelsProgress> out;
        for (const auto& e : events)
            if (e.bundle == bundle) out.push_back(e);
        return out;
    }
    // Lists everything in the folder, .part files included. Tests poll this before a download has
    // made the folder, so the error code turns a missing folder into an empty list instead of an
    // exception. Sorting is needed because directory order is not fixed.
    std::vector<std::string> files_left() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& item : fs::directory_iterator(models->folder(), error))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    SmallManifest manifest;
    // Each test gets a new server, so request counts start at zero and belong to that test alone.
    FileServer server;
    vx::test::TempFolder data{"vx-models"};
    std::shared_ptr<Models> models;
    std::mutex events_lock;
    std::vector<ModelsProgress> events;
};

TEST(Manifest, TheBuiltInManifestReadsAndNamesPlainFiles) {
    auto manifest = read_manifest(builtin_manifest_text());
    ASSERT_TRUE(manifest) << manifest.error();
    ASSERT_EQ(manifest->files.size(), 11u);
    EXPECT_EQ(manifest->files[0].download, runtime_file);
    EXPECT_EQ(manifest->files[0].bytes, 47'552'704u);
    EXPECT_EQ(manifest->files[9].download, subject_model_file);
    // Three files are in both bundles, so the lists add up to 9 + 5 = 14 names for 11 files.
    EXPECT_EQ(manifest->bundles.at(Bundle::speech).size(), 9u);
    EXPECT_EQ(manifest->bundles.at(Bundle::subject).size(), 5u);
    for (const auto& entry : manifest->files) {
        // Names are joined to the models folder, so a separator could lead out of it. A leading
        // dot is the form that unfinished .part files use.
        EXPECT_EQ(entry.download.find_first_of("/\\"), std::string::npos) << entry.download;
        EXPECT_FALSE(entry.download.starts_with(".")) << entry.download;
        // SHA-256 is 32 bytes, which is 64 hex digits.
        EXPECT_EQ(entry.sha256.size(), 64u) << entry.download;
    }
    for (auto name : {"onnxruntime-1.31.1-linux-x64.so", "onnxruntime-1.31.1-LICENSE.txt",
                      "onnxruntime-1.31.1-ThirdPartyNotices.txt"})
        EXPECT_TRUE(is_shared_file(*manifest, name)) << name;
    EXPECT_FALSE(is_shared_file(*manifest, "ben2-v1-fp16.onnx"));
}

// The runtime row is the npm package's library; hashed here whenever the test-only package is installed.
TEST(Manifest, TheRuntimeRowIsThePackagedLibrary) {
    const fs::path library =
        fs::path(VX_SOURCE_DIR) /
        "desktop/tests/onnx/runtime/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1";
    if (!fs::exists(library)) GTEST_SKIP() << "the test-only onnxruntime-node package is not installed";
    auto manifest = read_manifest(builtin_manifest_text());
    ASSERT_TRUE(manifest);
    const auto bytes = vx::test::read_file(library);
    // The first row is the runtime, which the test above checks by name.
    EXPECT_EQ(bytes.size(), manifest->files[0].bytes);
    EXPECT_EQ(crypto::sha256_hex(bytes), manifest->files[0].sha256);
}

TEST(Manifest, ReaderTextsCarryTheirPosition) {
    // Columns count from 1. An unknown bundle or a repeated field is reported at the first
    // character of its value, such as the "[" in column 24 for the second "files". A missing field
    // is reported at the closing brace of its object, and trailing text at its first character.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"files": [], "bundles": {}})", "ok"},
        {R"({"files": [], "bundles": {"video": []}})",
         "unknown variant `video`, expected `speech` or `subject` at line 1 column 36"},
        {R"({"files": [{"download": "a", "bytes": 1}], "bundles": {}})", "missing field `sha256` at line 1 column 40"},
        {R"({"bundles": {}})", "missing field `files` at line 1 column 15"},
        {R"({"files": [], "files": [], "bundles": {}})", "duplicate field `files` at line 1 column 24"},
        {"{\"files\": [],\n \"bundles\": {}} x", "trailing characters at line 2 column 17"},
        {R"({"files": [], "bundles": {"speech": ["a"], "speech": ["b"]}})", "ok"},
    };
    for (const auto& [json, expected] : cases) {
        auto read = read_manifest(json);
        EXPECT_EQ(read ? "ok" : read.error(), expected) << json;
    }
    auto twice = read_manifest(R"({"files": [], "bundles": {"speech": ["a"], "speech": ["b"]}})");
    EXPECT_EQ(twice->bundles.at(Bundle::speech), std::vector<std::string>{"b"});  // the later list wins
}

// The change runs after the present files are written; an empty function leaves them as they are.
struct DiskCase {
    std::string_view what;
    std::vector<const char*> present;
    std::function<void(const fs::path&)> change;
    std::string expected;  // the status JSON
};

// A file counts when it is a regular file of exactly the listed size. Nothing is hashed, so a file
// of the right size with other contents still counts as kept.
TEST_F(ModelsTest, StatusAndBundlesFromSizesAlone) {
    const auto speech = manifest.size({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "s1.onnx", "s2.json"});
    const auto subject = manifest.size({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "b1.onnx"});
    const auto shared = manifest.size({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt"});
    const auto rt = manifest.size({"rt.so"});
    // The last argument counts a shared file once: with both bundles it is 50,200 + 20,000 =
    // 70,200, not the 110,700 of the two bundles added up. It is 0 while only shared files are
    // there, though each bundle still reports them as its own.
    auto status = [&](bool sk, std::uint64_t sd, bool bk, std::uint64_t bd, std::uint64_t total) {
        return fmt::format(
            R"({{"speech":{{"kept":{},"bytes":{},"onDisk":{}}},"subject":{{"kept":{},"bytes":{},"onDisk":{}}},"onDisk":{}}})",
            sk, speech, sd, bk, subject, bd, total);
    };
    const std::vector<const char*> all_speech{"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "s1.onnx", "s2.json"};
    // One byte short is as good as absent: s1.onnx at 8,999 bytes takes its full 9,000 off the
    // speech figure, leaving 41,200. A folder with a file's name counts for nothing either.
    const DiskCase cases[] = {
        {"nothing", {}, {}, status(false, 0, false, 0, 0)},
        {"speech only", all_speech, {}, status(true, speech, false, shared, speech)},
        {"both",
         {"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "s1.onnx", "s2.json", "b1.onnx"},
         {},
         status(true, speech, true, subject, speech + manifest.size({"b1.onnx"}))},
        {"the runtime alone", {"rt.so"}, {}, status(false, rt, false, rt, 0)},
        {"shared files alone",
         {"rt.so", "rt-LICENSE.txt", "rt-Notices.txt"},
         {},
         status(false, shared, false, shared, 0)},
        {"one byte short", all_speech,
         [](const fs::path& f) { fs::resize_file(f / "s1.onnx", fs::file_size(f / "s1.onnx") - 1); },
         status(false, speech - 9000, false, shared, speech - 9000)},
        {"a folder of that name", all_speech,
         [](const fs::path& f) {
             fs::remove(f / "s2.json");
             fs::create_directory(f / "s2.json");
         },
         status(false, speech - 700, false, shared, speech - 700)},
        {"right size, other bytes", all_speech,
         [this](const fs::path& f) { vx::test::write_file(f / "s1.onnx", std::string(9000, 'x')); },
         status(true, speech, false, shared, speech)},
    };
    for (const auto& c : cases) {
        fs::remove_all(models->folder());
        put({});
        for (auto name : c.present) put({name});
        if (c.change) c.change(models->folder());
        EXPECT_EQ(collect_models_status(*models).dump(), c.expected) << c.what;
        // bundle_on_disk must agree with the kept flag of the status, so the expected answer is
        // read out of the row's own JSON.
        EXPECT_EQ(bundle_on_disk(*models, Bundle::speech),
                  c.expected.find(R"("speech":{"kept":true)") != std::string::npos)
            << c.what;
    }
}

TEST_F(ModelsTest, ALeaseHoldsOffRemoval) {
    // A bundle that is not complete on disk cannot be leased.
    EXPECT_FALSE(lease_model(*models, Bundle::subject).has_value());
    put({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "b1.onnx"});
    {
        // The lease lives to the end of this block, so the first removal meets it and the one
        // after the block does not.
        auto lease = lease_model(*models, Bundle::subject);
        ASSERT_TRUE(lease.has_value());
        auto busy = remove_bundle(*models);
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error(), failure(FailureKind::busy, "a model is in use; try again when it has finished"));
        // A refused removal must not have deleted anything on the way: all four files are still
        // there.
        EXPECT_EQ(files_left().size(), 4u);
    }
    vx::test::LogCapture log(data.path());
    ASSERT_TRUE(remove_bundle(*models));
    EXPECT_FALSE(fs::exists(models->folder()));
    EXPECT_NE(log.text().find("models: removed"), std::string::npos);
    EXPECT_TRUE(remove_bundle(*models));  // nothing there: still null
}

TEST_F(ModelsTest, RemovalStopsAtAFileThatWillNotGo) {
    // The licence, the notices and b1.onnx are missing from the start, and removal has to pass
    // over them.
    put({"rt.so", "s1.onnx", "s2.json"});
    fs::remove(models->folder() / "s2.json");
    fs::create_directory(models->folder() / "s2.json");
    vx::test::write_file(models->folder() / "s2.json" / "inside", "x");  // a folder unlink refuses
    auto removed = remove_bundle(*models);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, FailureKind::io);
    EXPECT_FALSE(fs::exists(models->folder() / "s1.onnx"));  // before it in manifest order: gone
    EXPECT_TRUE(fs::exists(models->folder() / "s2.json"));
}

// Linux lets a mapped library be deleted, so only the process's own knowledge keeps the runtime: once
// this process has loaded it, removal leaves the shared files and the next fetch downloads no runtime.
TEST_F(ModelsTest, RemovalKeepsTheRuntimeThisProcessLoaded) {
    // Replaces the fixture's Models, which has no runtime_loaded callback, with one that asks the
    // process itself.
    models = make([] { return onnx::runtime_loaded(); });
    put({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "b1.onnx"});
    // Loading belongs to the whole process and nothing here undoes it, so this holds only while no
    // earlier test in the same run has loaded the library.
    ASSERT_FALSE(onnx::runtime_loaded());
    ASSERT_TRUE(remove_bundle(*models));  // nothing loaded yet: everything goes
    EXPECT_FALSE(fs::exists(models->folder()));

    // The library loaded here is a real one, while rt.so in the models folder is just pattern
    // bytes. What decides is that the process has a runtime loaded, not which file it came from.
    // The descriptor passes to the caller through UniqueFd.
    ASSERT_TRUE(onnx::onnx_environment([]() -> Result<UniqueFd> {
        UniqueFd file(::open(VX_ONNX_RUNTIME_FILE, O_RDONLY | O_CLOEXEC));
        if (!file) return std::unexpected(os_failure(errno));
        return file;
    }));
    ASSERT_TRUE(onnx::runtime_loaded());
    ASSERT_TRUE(fetch_models(*models, Bundle::subject));
    // Taken after the subject fetch, so an equal count at the end proves that the speech fetch
    // used the runtime that was kept.
    const int runtime_requests = server.requests("rt.so");
    vx::test::LogCapture log(data.path());
    ASSERT_TRUE(remove_bundle(*models));
    EXPECT_NE(log.text().find("models: the runtime is loaded; it stays until Vestrolux quits"), std::string::npos);
    EXPECT_EQ(files_left(), (std::vector<std::string>{"rt-LICENSE.txt", "rt-Notices.txt", "rt.so"}));
    EXPECT_EQ(collect_models_status(*models)["onDisk"], 0);  // the runtime alone is no models on disk
    ASSERT_TRUE(fetch_models(*models, Bundle::speech));
    EXPECT_EQ(server.requests("rt.so"), runtime_requests);
}

TEST_F(ModelsTest, StartUpRemovesARuntimeLeftWithoutModels) {
    struct Case {
        std::vector<const char*> present;
        bool folder_stays;
    };
    // A licence alone is a leftover and goes together with the folder. A runtime beside b1.onnx is
    // in use by a model on disk, though an incomplete bundle, and stays.
    const Case cases[] = {{{"rt-LICENSE.txt"}, false}, {{"rt.so", "b1.onnx"}, true}, {{}, false}};
    for (const auto& c : cases) {
        fs::remove_all(models->folder());
        if (!c.present.empty()) put({});
        for (auto name : c.present) put({name});
        vx::test::write_file(models->folder() / ".rt.so.1234.part", "x");
        remove_leftover_runtime(*models);
        EXPECT_EQ(fs::exists(models->folder() / "rt.so"), c.folder_stays && !c.present.empty());
        // In the last case the .part file is all there is: with no manifest file present the
        // folder is left alone. In the first case it goes with the rest, since otherwise the
        // folder could not be removed.
        EXPECT_EQ(fs::exists(models->folder()), c.folder_stays || c.present.empty());
    }
}

TEST_F(ModelsTest, FetchDownloadsTheBundleWithProgressAndKeepsIt) {
    put({"rt-LICENSE.txt"});  // already there: counted from the first event
    vx::test::LogCapture log(data.path());
    ASSERT_TRUE(fetch_models(*models, Bundle::subject));
    const auto total = manifest.size({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "b1.onnx"});
    auto seen = events_of(Bundle::subject);
    ASSERT_GE(seen.size(), 2u);
    // The first event already stands at 300 of 60,500 bytes, the size of the licence that was put
    // there.
    EXPECT_EQ(seen.front().received, manifest.size({"rt-LICENSE.txt"}));
    EXPECT_EQ(seen.back().received, total);
    for (const auto& e : seen) {
        EXPECT_EQ(e.total, total);
        EXPECT_LE(e.received, e.total);
    }
    for (const auto& [name, bytes] : manifest.bytes) {
        if (name != "s1.onnx" && name != "s2.json") {
            EXPECT_EQ(vx::test::read_file(models->folder() / name), bytes) << name;
        }
    }
    // The file already there is counted as received but never asked for.
    EXPECT_EQ(server.requests("rt-LICENSE.txt"), 0);
    EXPECT_NE(log.text().find("models: kept subject"), std::string::npos);

    // Complete on disk: null at once, no event, no request.
    events.clear();
    ASSERT_TRUE(fetch_models(*models, Bundle::subject));
    EXPECT_TRUE(events_of(Bundle::subject).empty());
    // Still the one request from the first fetch.
    EXPECT_EQ(server.requests("b1.onnx"), 1);
}

TEST_F(ModelsTest, TwoBundlesAtOnceFetchASharedFileOnce) {
    // The server sends the first KiB and then waits, so the runtime is still on its way when the
    // other two callers arrive.
    server.serve("rt.so", {.bytes = manifest.bytes.at("rt.so"), .held = true});
    std::thread speech([&] { EXPECT_TRUE(fetch_models(*models, Bundle::speech)); });
    // Waits until the speech fetch has asked for the runtime, so the subject fetch finds that
    // download already running and has to join it.
    ASSERT_TRUE(vx::test::eventually([&] { return server.requests("rt.so") == 1; }));
    vx::test::LogCapture log(data.path());
    std::thread subject([&] { EXPECT_TRUE(fetch_models(*models, Bundle::subject)); });
    std::thread again([&] { EXPECT_TRUE(fetch_models(*models, Bundle::speech)); });
    // An event for the subject shows that its fetch is under way before the runtime is let go.
    ASSERT_TRUE(vx::test::eventually([&] { return !events_of(Bundle::subject).empty(); }));
    server.release();
    // Every thread is joined before anything is counted, so no request can still be to come.
    speech.join();
    subject.join();
    again.join();
    EXPECT_EQ(server.requests("rt.so"), 1);
    EXPECT_EQ(server.requests("s1.onnx"), 1);
    EXPECT_EQ(server.requests("b1.onnx"), 1);
    // Two callers of one bundle share its download: one line says it was kept.
    const auto text = log.text();
    std::size_t kept = 0;
    for (auto at = text.find("models: kept speech"); at != std::string::npos;
         at = text.find("models: kept speech", at + 1))
        ++kept;
    EXPECT_EQ(kept, 1u);
}

// Someone deletes a finished file of the bundle while a later one still downloads: the bundle is not
// reported as kept.
TEST_F(ModelsTest, AFileDeletedDuringTheDownloadFailsTheBundle) {
    // Holding a later file gives the test a moment at which the shared files are finished and the
    // bundle is not.
    server.serve("s1.onnx", {.bytes = manifest.bytes.at("s1.onnx"), .held = true});
    // The promise carries the result out of the thread, so the assertions run on the test's own
    // thread.
    std::promise<Result<void>> answer;
    std::thread fetching([&] { answer.set_value(fetch_models(*models, Bundle::speech)); });
    ASSERT_TRUE(vx::test::eventually([&] { return files_left().size() == 4; }));  // three shared + s1's .part
    // A licence is enough to fail the bundle: complete means every listed file, not just the model
    // itself.
    fs::remove(models->folder() / "rt-LICENSE.txt");
    server.release();
    auto result = answer.get_future().get();
    fetching.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), failure(FailureKind::io, "the speech model was removed while it downloaded"));
}

// A bundle naming a file the manifest does not list: ignored by the on-disk check, counted as 0 bytes,
// and its download fails by name.
TEST_F(ModelsTest, ABundleNameWithoutAnEntry) {
    auto json = manifest.json();
    const std::string subject_list = R"("subject": ["rt.so")";
    // Depends on the text json() writes: find has to meet this exact spacing, because replace
    // throws when given npos.
    json.replace(json.find(subject_list), subject_list.size(), R"("subject": ["ghost.onnx", "rt.so")");
    auto read = read_manifest(json);
    ASSERT_TRUE(read) << read.error();
    // The unlisted name adds nothing: 40,000 + 300 + 200 + 20,000 = 60,500.
    EXPECT_EQ(bundle_bytes(*read, Bundle::subject),
              manifest.size({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "b1.onnx"}));
    // Uses the same folder as the fixture's Models, so put() below fills the folder that this one
    // reads.
    Models ghostly(ModelsConfig{
        .manifest = *read, .folder = models->folder(), .remote = server.remote(), .progress = {}, .monotonic = {}});
    auto fetched = fetch_models(ghostly, Bundle::subject);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), failure(FailureKind::verify, "not listed: ghost.onnx"));
    put({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "b1.onnx"});
    EXPECT_TRUE(bundle_on_disk(ghostly, Bundle::subject));
    // With its four listed files present the bundle counts as complete, so the fetch succeeds
    // without trying to get ghost.onnx.
    EXPECT_TRUE(fetch_models(ghostly, Bundle::subject));
}

TEST_F(ModelsTest, CancelStopsTheDownloadAndARetryStartsAfresh) {
    // With no download running there is nothing to cancel, and the answer is false. The same holds
    // again after the stopped download has ended.
    EXPECT_FALSE(cancel_models(*models, Bundle::speech));
    server.serve("s1.onnx", {.bytes = manifest.bytes.at("s1.onnx"), .held = true});
    vx::test::LogCapture log(data.path());
    std::promise<Result<void>> answer;
    std::thread fetching([&] { answer.set_value(fetch_models(*models, Bundle::speech)); });
    ASSERT_TRUE(vx::test::eventually([&] { return files_left().size() == 4; }));  // three shared + s1's .part
    EXPECT_TRUE(cancel_models(*models, Bundle::speech));
    auto result = answer.get_future().get();
    fetching.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), failure(FailureKind::cancelled, "the download was stopped"));
    // The finished files stay for the next attempt; only the .part of the stopped file is gone.
    EXPECT_EQ(files_left(), (std::vector<std::string>{"rt-LICENSE.txt", "rt-Notices.txt", "rt.so"}));
    struct stat info{};  // the folder the download made is the user's alone
    ASSERT_EQ(::stat(models->folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(log.text().find("models: speech: Cancelled"), std::string::npos);
    EXPECT_FALSE(cancel_models(*models, Bundle::speech));

    // The retry downloads only what is missing, and is not answered with the stopped download's result.
    server.serve("s1.onnx", {.bytes = manifest.bytes.at("s1.onnx")});
    ASSERT_TRUE(fetch_models(*models, Bundle::speech));
    // One request over both attempts: the runtime finished before the stop and is not fetched
    // again.
    EXPECT_EQ(server.requests("rt.so"), 1);
    EXPECT_TRUE(bundle_on_disk(*models, Bundle::speech));
}

TEST_F(ModelsTest, ExitStopsDownloadsAndLeavesNoPart) {
    server.serve("rt.so", {.bytes = manifest.bytes.at("rt.so"), .held = true});
    std::thread fetching([&] { EXPECT_FALSE(fetch_models(*models, Bundle::subject)); });
    // The runtime comes first in the manifest and is held, so the one file in the folder is its
    // .part.
    ASSERT_TRUE(vx::test::eventually([&] { return files_left().size() == 1; }));
    models->stop_downloads();
    fetching.join();
    EXPECT_TRUE(files_left().empty());
    // A removal now finds nothing running.
    EXPECT_TRUE(remove_bundle(*models));
}

TEST_F(ModelsTest, ProgressIsThrottledOnTheClock) {
    // The test moves this clock by hand, so the result does not depend on how fast the machine
    // runs. It is shared with the callback below.
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    auto read = read_manifest(manifest.json());
    Models timed(ModelsConfig{.manifest = *read,
                              .folder = models->folder(),
                              .remote = server.remote(),
                              .progress =
                                  [this](const ModelsProgress& p) {
                                      std::lock_guard lock(events_lock);
                                      events.push_back(p);
                                  },
                              .monotonic = [clock] { return *clock; }});
    using std::chrono::milliseconds;
    // Each step is a time to advance and whether to force. The clock reads 0, 100, 249, 250, 250
    // and 850 ms: the first report goes out, 249 ms is too soon, 250 ms is enough, the forced one
    // ignores the interval, and 850 is well past it.
    const std::pair<int, bool> steps[] = {{0, false}, {100, false}, {149, false}, {1, false}, {0, true}, {600, false}};
    std::vector<bool> sent;
    for (auto [advance, force] : steps) {
        *clock += milliseconds(advance);
        const auto before = events.size();
        report_bundle_progress(timed, Bundle::speech, force);
        sent.push_back(events.size() > before);
    }
    EXPECT_EQ(sent, (std::vector<bool>{true, false, false, true, true, true}));

    // A file complete on disk with a leftover received count is counted once: never above the total.
    fs::create_directories(timed.folder());
    for (const auto& [name, bytes] : manifest.bytes) vx::test::write_file(timed.folder() / name, bytes);
    {
        std::lock_guard lock(timed.downloads().received_lock);
        // Stands for the count of a download that has since finished. Added to the file on disk it
        // would give 50,200 + 9,000 = 59,200, more than the total.
        timed.downloads().received["s1.onnx"] = manifest.bytes.at("s1.onnx").size();
    }
    events.clear();
    // Forced because the clock has not moved since the last report.
    report_bundle_progress(timed, Bundle::speech, true);
    const auto total = manifest.size({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "s1.onnx", "s2.json"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].received, total);
    EXPECT_EQ(events[0].total, total);
}

}  // namespace
}  // namespace vx::models

namespace vx::models {
namespace {

// Immutable files and folders (root on a file system that has the flag; skipped elsewhere).
class Immutable {
public:
    // The exit status of chattr tells whether the flag was set, and ok() passes that on so a test
    // can skip. The path is put in single quotes and must not contain one itself.
    explicit Immutable(fs::path path) : path_(std::move(path)) {
        ok_ = std::system(fmt::format("chattr +i '{}' 2>/dev/null", path_.string()).c_str()) == 0;
    }
    // Clears the flag only if it was set here. Without this the file could not be deleted, nor
    // could the temporary folder around it.
    ~Immutable() {
        if (ok_) (void)std::system(fmt::format("chattr -i '{}'", path_.string()).c_str());
    }
    // A copy would clear the flag when it was destroyed, while the first object still relied on
    // it.
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return ok_; }

private:
    fs::path path_;
    bool ok_ = false;
};

TEST_F(ModelsTest, FilesTheSystemWillNotLetGo) {
    put({"rt.so", "rt-LICENSE.txt", "rt-Notices.txt", "b1.onnx"});
    {
        // Each flag lives in a block of its own, so it is cleared before the next step writes to
        // or empties the folder.
        Immutable runtime(models->folder() / "rt.so");
        if (!runtime.ok()) GTEST_SKIP() << "no immutable flag here";
        vx::test::LogCapture log(data.path());
        // A shared runtime that cannot be deleted does not fail the removal. A model file that
        // cannot be deleted does, as the next block shows.
        ASSERT_TRUE(remove_bundle(*models));  // the protected runtime stays, with a line saying why
        EXPECT_NE(
            log.text().find(
                "models: rt.so could not be removed (Operation not permitted (os error 1)); it goes " "at the next start"),
            std::string::npos);
        EXPECT_EQ(files_left(), std::vector<std::string>{"rt.so"});
    }
    // rt.so is still here from the step above, since only its flag was cleared.
    put({"b1.onnx"});
    {
        Immutable model(models->folder() / "b1.onnx");
        auto removed = remove_bundle(*models);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), failure(FailureKind::io, "Operation not permitted (os error 1)"));
    }
    fs::remove_all(models->folder());
    put({});
    {
        // No entry can be created in an immutable folder, so the fetch fails on its first write.
        Immutable folder(models->folder());
        auto fetched = fetch_models(*models, Bundle::subject);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error(), failure(FailureKind::io, "Operation not permitted (os error 1)"));
    }
    // The failed fetch must leave nothing behind, not even a .part file.
    EXPECT_TRUE(files_left().empty());
}

}  // namespace
}  // namespace vx::models
