/*
 * Tests the store directly, without the app: what it answers from memory, what it leaves on disk
 * and what the next opening makes of that. Values up to the inline limit live in index.json,
 * longer ones in a blob file each, and secret keys go only to the vault. A background writer saves
 * the index after a delay, so tests either wait for it with a short delay or rule it out with an
 * hour's delay and let closing do the write. Files are often planted or blocked by hand before an
 * opening or a write, to reach states that normal calls would not produce.
 */
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json/raw_json.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/tests/store/fixture.hpp"

namespace vx::store {
namespace {

using namespace std::chrono_literals;
using vx::testing::eventually;
using vx::testing::FakeVault;
using vx::testing::slurp;
using vx::testing::spit;

// Every store opened through the fixture is remembered and closed at the end, even when a fatal
// assertion leaves the test early. Closing a store twice is allowed, so tests may also close it
// themselves.
class StoreTest : public ::testing::Test {
protected:
    // Must stay first: the log folder and the store folder are both made from its path, and it has
    // to be destroyed after them.
    vx::testing::TempFolder temp;
    vx::testing::LogCapture logs{temp.path()};
    std::filesystem::path folder = temp.path() / "store";
    std::vector<std::shared_ptr<Store>> opened;

    ~StoreTest() override {
        for (auto& store : opened) close_store(*store);
    }

    // The writer waits a few milliseconds, so that what it writes is seen without slowing the tests.
    static constexpr StoreOptions kQuick{.flush_delay = 5ms};
    // The writer never gets to write: only closing and batches with blobs do.
    static constexpr StoreOptions kNoFlush{.flush_delay = std::chrono::hours(1)};

    // The error text is read only when the expectation fails, which is when there is an error to
    // read.
    std::shared_ptr<Store> open(std::shared_ptr<secrets::SecretVault> vault = nullptr, StoreOptions options = kQuick) {
        auto store = open_store(folder, std::move(vault), options);
        EXPECT_TRUE(store) << store.error().message;
        opened.push_back(*store);
        return *store;
    }

    // Closing writes what changed; the store is then read again as the next run would.
    std::shared_ptr<Store> reopen(const std::shared_ptr<Store>& store,
                                  std::shared_ptr<secrets::SecretVault> vault = nullptr) {
        // The old store has to be closed first, so that its last changes are on disk when the
        // folder is read again. The vault is not carried over: a test with secrets must pass it
        // again, and the new store uses the quick delay whatever the old one had.
        close_store(*store);
        return open(std::move(vault));
    }

    // A missing file reads as an empty string, so a check on the text also fails when no index was
    // written.
    std::string index() { return slurp(folder / "index.json"); }
    static std::string read_all(Store& store) { return store_read_keys(store, std::nullopt).value(); }
    static std::string read(Store& store, std::vector<std::string> keys) {
        return store_read_keys(store, keys).value();
    }
};

// The size includes the two quotes, so it is the length of the raw JSON text that the limit is
// compared with: 16385 gives 16383 letters. The argument must be at least 2, or the subtraction
// wraps around.
std::string value_of_size(std::size_t bytes) { return "\"" + std::string(bytes - 2, 'v') + "\""; }

TEST_F(StoreTest, FirstStartCreatesTheFoldersAndWritesNothing) {
    auto store = open();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "blobs"));
    // Nothing changed, so even closing writes no index, and its absence at the first start is not
    // worth a log line.
    close_store(*store);
    EXPECT_FALSE(std::filesystem::exists(folder / "index.json"));
    EXPECT_EQ(logs.lines().find("index"), std::string::npos);
}

TEST_F(StoreTest, IndexIsCompactAndValuesStayByteForByte) {
    auto store = open();
    // Whitespace around members is dropped, but whitespace inside a value stays, as does 2.50. The
    // escaped key is decoded to its two UTF-8 bytes, while the same escape inside the value is
    // kept as written.
    ASSERT_TRUE(store_apply_values(*store, "{\"a\" : { \"x\" :  [1 , 2.50] } , \"b\\u00e9\":\"\\u00e9\"}"));
    close_store(*store);
    const std::string text = index();
    // Member order follows the hash map, so accept either.
    EXPECT_TRUE(text == "{\"inline\":{\"a\":{ \"x\" :  [1 , 2.50] },\"b\xC3\xA9\":\"\\u00e9\"},\"spilled\":{}}" ||
                text == "{\"inline\":{\"b\xC3\xA9\":\"\\u00e9\",\"a\":{ \"x\" :  [1 , 2.50] }},\"spilled\":{}}")
        << text;
    auto again = open();
    EXPECT_EQ(read(*again, {"a"}), "{\"a\":{ \"x\" :  [1 , 2.50] }}");
}

TEST_F(StoreTest, ValuesOverTheLimitSpillIntoBlobs) {
    auto store = open();
    // The limit itself is still inline; one byte more spills.
    const auto big = value_of_size(kInlineLimit + 1), edge = value_of_size(kInlineLimit);
    ASSERT_TRUE(store_apply_values(*store, "{\"ab\":" + big + ",\"edge\":" + edge + "}"));
    // The file name is the key's bytes in hex: a is 61 and b is 62.
    EXPECT_EQ(slurp(folder / "blobs" / "6162.json"), big);
    EXPECT_FALSE(std::filesystem::exists(blob_path(folder, "edge")));
    // Inline members come before spilled ones in the answer, whatever order was asked for.
    EXPECT_EQ(read(*store, {"ab", "edge"}), "{\"edge\":" + edge + ",\"ab\":" + big + "}");
    EXPECT_EQ(store_bytes_in_use(*store, std::vector<std::string>{"ab", "ab", "nope"}), 2 * (kInlineLimit + 1));

    store = reopen(store);
    // For a spilled key the index records the length of the value, here 16384 + 1, and not its
    // text.
    EXPECT_NE(index().find("\"spilled\":{\"ab\":16385}"), std::string::npos) << index();
    EXPECT_EQ(read(*store, {"ab"}), "{\"ab\":" + big + "}");

    ASSERT_TRUE(store_apply_values(*store, R"({"ab":1})"));
    EXPECT_EQ(read(*store, {"ab"}), R"({"ab":1})");
    // Waiting for the deletion is enough for the index checks below, because the writer deletes
    // the blob only after saving the index that no longer names it.
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(folder / "blobs" / "6162.json"); }));
    EXPECT_NE(index().find("\"ab\":1"), std::string::npos);
    EXPECT_TRUE(index().ends_with(",\"spilled\":{}}"));
}

// The old blob of a key is deleted only after an `index.json` that no longer names it is on disk;
// until then a restart still finds the old value.
TEST_F(StoreTest, ABlobOutlivesTheIndexThatNamesIt) {
    const auto big = value_of_size(kInlineLimit + 1);
    auto store = open(nullptr, kNoFlush);
    ASSERT_TRUE(store_apply_values(*store, "{\"small\":" + big + ",\"gone\":" + big + "}"));
    // A batch with blobs writes the index naming them before it returns.
    EXPECT_EQ(store->index_writes(), 1u);
    const std::string named = index();

    // From here memory and disk differ on purpose: reads already give the new state, while the
    // index and both blobs stay as they were until closing writes.
    ASSERT_TRUE(store_apply_values(*store, R"({"small":1})"));
    EXPECT_EQ(store_remove_keys(*store, {"gone"}), std::vector<std::string>{"gone"});
    EXPECT_EQ(index(), named);
    EXPECT_EQ(slurp(blob_path(folder, "small")), big);
    EXPECT_EQ(slurp(blob_path(folder, "gone")), big);
    EXPECT_EQ(read_all(*store), R"({"small":1})");

    close_store(*store);
    EXPECT_EQ(index(), "{\"inline\":{\"small\":1},\"spilled\":{}}");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "blobs"));
}

// A key that spills again before the writer ran keeps its new blob: the deletion queued for the old
// one is dropped, not carried out on the new file.
TEST_F(StoreTest, AKeyThatSpillsAgainKeepsItsNewBlob) {
    // The lengths differ, 16385 and 16391 bytes, so a recorded length left over from the first
    // value would show in the last check.
    const auto first = value_of_size(kInlineLimit + 1), second = value_of_size(kInlineLimit + 7);
    auto store = open(nullptr, kNoFlush);
    ASSERT_TRUE(store_apply_values(*store, "{\"k\":" + first + "}"));
    ASSERT_TRUE(store_apply_values(*store, R"({"k":1})"));
    ASSERT_TRUE(store_apply_values(*store, "{\"k\":" + second + "}"));
    close_store(*store);
    EXPECT_EQ(slurp(blob_path(folder, "k")), second);
    store = open();
    EXPECT_EQ(read_all(*store), "{\"k\":" + second + "}");
    EXPECT_EQ(store_bytes_in_use(*store, std::nullopt), second.size());
}

TEST_F(StoreTest, KeysTooLongForAFileNameStillSpill) {
    auto store = open();
    // At two hex digits a byte this key would need 400 characters, more than the 255 that common
    // file systems allow for a name. The shortened name must come out the same after a restart, or
    // the value could not be found again.
    const std::string key(200, 'k');
    const auto big = value_of_size(kInlineLimit + 10);
    ASSERT_TRUE(store_apply_values(*store, "{\"" + key + "\":" + big + "}"));
    const auto path = blob_path(folder, key);
    EXPECT_LE(path.filename().string().size(), 255u);
    EXPECT_TRUE(std::filesystem::exists(path));
    store = reopen(store);
    EXPECT_EQ(read(*store, {key}), "{\"" + key + "\":" + big + "}");
    store_remove_keys(*store, {key});
    close_store(*store);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(StoreTest, AFailedBatchLeavesNoBlobBehind) {
    auto store = open();
    ASSERT_TRUE(store_apply_values(*store, "{\"a\":1}"));
    // The second blob's temporary name is taken by a folder, so its write fails.
    std::filesystem::create_directories(folder / "blobs" / "62.tmp");
    // Key a could be written on its own, but a batch is taken whole or not at all: its blob and
    // temporary file must be gone, and a keeps its old inline value.
    const auto big = value_of_size(kInlineLimit + 1);
    auto failed = store_apply_values(*store, "{\"a\":" + big + ",\"b\":" + big + "}");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, FailureKind::io);
    EXPECT_FALSE(std::filesystem::exists(folder / "blobs" / "61.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "blobs" / "61.tmp"));
    EXPECT_EQ(read_all(*store), "{\"a\":1}");
}

TEST_F(StoreTest, ReadsLeaveOutBlobsThatAreMissingOrNotJson) {
    auto store = open();
    const auto big = value_of_size(kInlineLimit + 1);
    ASSERT_TRUE(store_apply_values(*store, "{\"gone\":" + big + ",\"bad\":" + big + ",\"ok\":" + big + "}"));
    // Both files are changed behind the store's back. Spilled values are read from disk at each
    // request, so the damage shows at once, and it costs only the two keys concerned, not the
    // whole answer.
    std::filesystem::remove(blob_path(folder, "gone"));
    spit(blob_path(folder, "bad"), "{\"half\":");
    EXPECT_EQ(read(*store, {"gone", "bad", "ok"}), "{\"ok\":" + big + "}");
    EXPECT_NE(logs.lines().find("store: blob of bad is not one JSON value"), std::string::npos) << logs.lines();
}

TEST_F(StoreTest, ReadAnswersFollowTheRequest) {
    auto store = open();
    // Of the two values given for k in one batch, the last wins.
    ASSERT_TRUE(store_apply_values(*store, "{\"a\":" + value_of_size(kInlineLimit + 1) + ",\"b\":2,\"k\":1,\"k\":3}"));
    // A key asked for twice is answered twice, and an unknown key is left out. Key a was asked for
    // first but comes last because it is spilled.
    const auto answer = read(*store, {"a", "b", "missing", "b"});
    EXPECT_TRUE(answer.starts_with("{\"b\":2,\"b\":2,\"a\":\"")) << answer.substr(0, 40);
    EXPECT_EQ(read(*store, {}), "{}");
    EXPECT_EQ(read(*store, {"k"}), "{\"k\":3}");

    // In turn: not an object, text after the object, no text at all, and a member without a value.
    for (auto bad : {"[1]", "{\"a\":1} x", "", "{\"a\":}"}) {
        auto refused = store_apply_values(*store, bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().kind, FailureKind::json);
    }
    EXPECT_EQ(read(*store, {"k"}), "{\"k\":3}");
}

TEST_F(StoreTest, RemovalAnswersTheKeysThatWereSet) {
    auto store = open();
    ASSERT_TRUE(store_apply_values(*store, R"({"a":1,"b":2})"));
    // The answer lists what was really removed, so b appears once although it was named twice, and
    // x not at all.
    EXPECT_EQ(store_remove_keys(*store, {"b", "x", "b"}), std::vector<std::string>{"b"});
    EXPECT_TRUE(store_remove_keys(*store, {"x"}).empty());
    // An empty prefix matches every key, which makes this a list of the whole store.
    EXPECT_EQ(store_keys_with_prefix(*store, ""), std::vector<std::string>{"a"});
}

TEST_F(StoreTest, ABurstOfChangesIsOneWriteAfterTheDelay) {
    auto store = open(nullptr, StoreOptions{.flush_delay = kFlushDelay});
    // Taken before the first change, so the measured time can only be longer than the writer's
    // wait, and the lower bound below holds on a slow machine too.
    const auto first = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store_apply_values(*store, "{\"n\":" + std::to_string(i) + "}"));
    ASSERT_TRUE(eventually([&] { return store->index_writes() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - first, kFlushDelay);
    EXPECT_EQ(index(), "{\"inline\":{\"n\":19},\"spilled\":{}}");
    // The writer has saved everything, so closing has nothing to add and the count stays at 1.
    close_store(*store);
    EXPECT_EQ(store->index_writes(), 1u);
}

TEST_F(StoreTest, AChangeJustBeforeExitIsWrittenByClosing) {
    // Closing cuts the writer's delay short: with an hour's delay this test would not end otherwise.
    auto store = open(nullptr, kNoFlush);
    ASSERT_TRUE(store_apply_values(*store, R"({"late":true})"));
    close_store(*store);
    EXPECT_EQ(index(), "{\"inline\":{\"late\":true},\"spilled\":{}}");
    EXPECT_EQ(store->index_writes(), 1u);

    // Closing again writes only what changed since.
    close_store(*store);
    EXPECT_EQ(store->index_writes(), 1u);
    // A closed store still accepts changes, but they reach the disk only with the next close.
    ASSERT_TRUE(store_apply_values(*store, R"({"later":1})"));
    close_store(*store);
    EXPECT_EQ(store->index_writes(), 2u);
}

// The search goes on one character after each match, so overlapping matches count too.
std::size_t count(std::string_view text, std::string_view part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

TEST_F(StoreTest, AFailingIndexWriteIsLoggedAndRetried) {
    auto store = open();
    // A folder in the place of the temporary file makes the index write fail until the test
    // removes it.
    std::filesystem::create_directories(folder / "index.tmp");
    ASSERT_TRUE(store_apply_values(*store, R"({"a":1})"));
    ASSERT_TRUE(eventually([&] { return logs.lines().find("store: index write failed: ") != std::string::npos; }));
    std::filesystem::remove(folder / "index.tmp");
    // No further change is made, so this write can only come from the writer trying again by
    // itself.
    ASSERT_TRUE(eventually([&] { return store->index_writes() == 1; }));
    EXPECT_EQ(index(), "{\"inline\":{\"a\":1},\"spilled\":{}}");
}

// A disk that stays full must not fill the one log with the same line at every retry.
TEST_F(StoreTest, AFailingRunOfIndexWritesIsLoggedOnceAndItsEndOnce) {
    auto store = open();
    for (int run = 1; run <= 2; ++run) {
        std::filesystem::create_directories(folder / "index.tmp");
        // The failure count runs on over the life of the store, so the second run is measured from
        // where the first one ended.
        const auto failures = store->index_write_failures();
        ASSERT_TRUE(store_apply_values(*store, "{\"a\":" + std::to_string(run) + "}"));
        // Five failures prove that the writer tried again several times, which makes the single
        // error line below meaningful.
        ASSERT_TRUE(eventually([&] { return store->index_write_failures() >= failures + 5; }));
        std::filesystem::remove(folder / "index.tmp");
        // Failed attempts do not count as writes, so after run 2 the count is exactly 2. The log
        // is read as soon as the count moves, so this relies on the line that ends the run being
        // logged by then.
        ASSERT_TRUE(eventually([&] { return store->index_writes() == static_cast<std::uint64_t>(run); }));
        const auto lines = logs.lines();
        EXPECT_EQ(count(lines, "[ERROR] store: index write failed: "), static_cast<std::size_t>(run)) << lines;
        EXPECT_EQ(count(lines, "[INFO] store: index written again"), static_cast<std::size_t>(run)) << lines;
    }
    EXPECT_EQ(index(), "{\"inline\":{\"a\":2},\"spilled\":{}}");
}

// Writers, readers and the writer thread at once: each key ends with the last value its thread wrote,
// on disk as in memory, with no blob file left over.
TEST_F(StoreTest, ConcurrentChangesEndWithTheLastValueOfEachKey) {
    auto store = open(nullptr, StoreOptions{.flush_delay = 1ms});
    constexpr int kThreads = 4, kRounds = 40;
    // Each thread writes only its own element and the vector never grows, so no lock is needed;
    // the main thread reads it after the joins.
    std::vector<std::string> last(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string key = "k" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                // Spilled, inline and removed in turn, so every transition races the writer.
                std::string value = round % 3 == 0 ? value_of_size(kInlineLimit + 1 + round) : std::to_string(round);
                if (round % 3 == 2) {
                    store_remove_keys(*store, {key});
                    value.clear();
                } else {
                    // Doubled braces stand for single ones: thread 1 in round 1 sends
                    // {"k1":1,"shared":1}. All threads write the shared key, so its final value
                    // depends on timing and is not checked.
                    ASSERT_TRUE(store_apply_values(*store, fmt::format(R"({{"{}":{},"shared":{}}})", key, value, t)));
                }
                ASSERT_TRUE(store_read_keys(*store, std::nullopt));
                last[t] = value;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Closing and opening again makes the checks below read what reached the disk, not what the
    // old store held in memory.
    store = reopen(store);
    std::vector<std::string> keys;
    for (int t = 0; t < kThreads; ++t) {
        const std::string key = "k" + std::to_string(t);
        // With 40 rounds the last is round 39, which divides by 3, so every key ends spilled at
        // 16384 + 1 + 39 = 16424 bytes. The empty case matters when the number of rounds changes:
        // 39 rounds would end with a removal.
        EXPECT_EQ(read(*store, {key}), last[t].empty() ? "{}" : "{\"" + key + "\":" + last[t] + "}");
        if (last[t].size() > kInlineLimit) keys.push_back(blob_path(folder, key).filename().string());
    }
    std::vector<std::string> blobs;
    for (const auto& file : std::filesystem::directory_iterator(folder / "blobs"))
        blobs.push_back(file.path().filename().string());
    // Directory entries come in no fixed order, so both lists are sorted before they are compared.
    std::sort(blobs.begin(), blobs.end());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(blobs, keys);
}

TEST_F(StoreTest, SessionKeysAreGoneAfterARestart) {
    auto store = open();
    // The first two keys start with the session prefix, slash included, and are dropped. The
    // others only resemble it: the prefix not at the start, without its slash, and cut short.
    ASSERT_TRUE(store_apply_values(*store, "{\"__session__/\":1,\"__session__/a\":" + value_of_size(kInlineLimit + 1) +
                                               ",\"x__session__/\":2,\"__session__\":3,\"__sess\":4}"));
    store = reopen(store);
    EXPECT_EQ(store_keys_with_prefix(*store, ""), (std::vector<std::string>{"__sess", "__session__", "x__session__/"}));
    EXPECT_FALSE(std::filesystem::exists(blob_path(folder, "__session__/a")));
}

TEST_F(StoreTest, UnreadableIndexFilesAreSetAside) {
    // Every text here must be refused as a whole, including valid JSON of the wrong shape, such as
    // a negative length, a field given twice or an array with more than two elements.
    const std::string cases[] = {
        "",
        "{\"inline\":{\"a\":1}",
        "{\"inline\":{}} trailing",
        "{\"spilled\":{\"a\":-1}}",
        "{\"spilled\":{\"a\":1.5}}",
        "{\"inline\":{},\"inline\":{}}",
        "{\"inline\":[]}",
        "[{},{},{}]",
        "7",
    };
    for (const auto& text : cases) {
        spit(folder / "index.json", text);
        auto store = open();
        EXPECT_EQ(read_all(*store), "{}") << text;
        // The unreadable text is moved, not copied, and replaces the one set aside by the case
        // before.
        EXPECT_EQ(slurp(folder / "index.corrupt.json"), text);
        EXPECT_FALSE(std::filesystem::exists(folder / "index.json")) << text;
        close_store(*store);
    }
    const auto lines = logs.lines();
    EXPECT_NE(
        lines.find(
            "[vestrolux_lib::store][ERROR] store: index unreadable (EOF while parsing a value at line 1 column 0); starting empty"),
        std::string::npos)
        << lines;
    EXPECT_NE(lines.find("store: index unreadable (duplicate field `inline`"), std::string::npos) << lines;
    EXPECT_NE(lines.find("store: index unreadable (invalid value: integer `-1`, expected u64"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("store: index unreadable (invalid type: integer `7`, expected struct IndexFile"),
              std::string::npos)
        << lines;
}

TEST_F(StoreTest, AcceptedIndexForms) {
    // The index may also be an array, with the inline map first and the spilled map second; parts
    // left out count as empty. Unknown fields are ignored, and a key repeated inside a map takes
    // its last value, whereas a repeated top-level field is refused.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"inline\":{\"a\":1}}", "{\"a\":1}"},
        {"[{\"a\":1}]", "{\"a\":1}"},
        {" [ { \"a\" : 1 } , { } ] ", "{\"a\":1}"},
        {"{}", "{}"},
        {"[]", "{}"},
        {"{\"inline\":{\"a\":1,\"a\":[ 2 ]},\"other\":[1]}", "{\"a\":[ 2 ]}"},
    };
    for (const auto& [text, content] : cases) {
        spit(folder / "index.json", text);
        auto store = open();
        EXPECT_EQ(read_all(*store), content) << text;
        close_store(*store);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "index.corrupt.json"));
}

// Blob files no index names are what a batch cut short left behind; opening removes them, but only
// when it knows the index: after an unreadable one they stay beside `index.corrupt.json`.
TEST_F(StoreTest, OpeningRemovesBlobFilesTheIndexDoesNotName) {
    const auto big = value_of_size(kInlineLimit + 1);
    const auto named = blob_path(folder, "a"), orphan = blob_path(folder, "orphan"),
               temporary = folder / "blobs" / "62.tmp";
    // A missing index counts as known and empty, so every blob goes. A broken one may have named
    // any of them, so every blob stays.
    const struct {
        std::optional<std::string> index;
        bool named_stays, orphans_stay;
    } cases[] = {
        {"{\"spilled\":{\"a\":16385}}", true, false},
        {std::nullopt, false, false},
        {"{\"spilled\":{\"a\":", true, true},
    };
    for (const auto& row : cases) {
        // The rows share one folder, so each starts by removing the index left by the row before
        // and planting all three files again.
        std::filesystem::remove(folder / "index.json");
        if (row.index) spit(folder / "index.json", *row.index);
        for (const auto& path : {named, orphan, temporary}) spit(path, big);
        auto store = open();
        EXPECT_EQ(std::filesystem::exists(orphan), row.orphans_stay) << row.index.value_or("no index");
        EXPECT_EQ(std::filesystem::exists(temporary), row.orphans_stay) << row.index.value_or("no index");
        EXPECT_EQ(std::filesystem::exists(named), row.named_stays) << row.index.value_or("no index");
        close_store(*store);
    }
}

// The spilled entry wins over the inline one, so the read gives the blob's text and not 1.
TEST_F(StoreTest, AKeyInBothMapsOpensSpilled) {
    const auto big = value_of_size(kInlineLimit + 1);
    spit(blob_path(folder, "a"), big);
    spit(folder / "index.json", "{\"inline\":{\"a\":1},\"spilled\":{\"a\":16385}}");
    auto store = open();
    EXPECT_EQ(read_all(*store), "{\"a\":" + big + "}");
}

// Secrets.

TEST_F(StoreTest, SecretsNeverReachTheFiles) {
    auto vault = std::make_shared<FakeVault>();
    auto store = open(vault);
    // Well over the inline limit, to show that a secret never becomes a blob file whatever its
    // size.
    const auto big = value_of_size(20000);
    ASSERT_TRUE(store_apply_values(*store, "{\"vestrolux_drive_token\":" + big + ",\"plain\":1}"));
    // The vault already holds the secret when the call returns, without waiting for the writer,
    // and the plain key is not in it.
    EXPECT_EQ(vault->stored(), "{\"vestrolux_drive_token\":" + big + "}");
    store = reopen(store, vault);
    EXPECT_EQ(index(), "{\"inline\":{\"plain\":1},\"spilled\":{}}");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "blobs"));
    EXPECT_EQ(read(*store, {"vestrolux_drive_token"}), "{\"vestrolux_drive_token\":" + big + "}");

    store_remove_keys(*store, {"vestrolux_drive_token"});
    // Removing the last secret deletes the vault item instead of saving an empty object there.
    EXPECT_EQ(vault->stored(), std::nullopt);
    EXPECT_EQ(vault->removes, 1);
}

TEST_F(StoreTest, SecretsLeftInTheIndexMoveToTheVault) {
    const auto big = value_of_size(kInlineLimit + 1);
    spit(blob_path(folder, "vestrolux_dropbox_token"), big);
    spit(folder / "index.json",
         "{\"inline\":{\"vestrolux_drive_token\":\"idx\",\"p\":1},\"spilled\":{\"vestrolux_dropbox_token\":16385}}");
    auto vault = std::make_shared<FakeVault>();
    // Covers each merge case: a key also in the index, where the index value wins, a key only in
    // the vault, which is kept, and a key that is not a secret, which is dropped from the vault.
    vault->content = R"({"vestrolux_drive_token":"old","vestrolux_onedrive_token":"kept","not_secret":1})";
    auto store = open(vault);
    const std::string stored = vault->stored().value();
    const auto saved = json::raw::object_members(stored).value();
    // Compared as a map because the order of the members in the vault text does not matter.
    std::map<std::string, std::string> by_key;
    for (const auto& member : saved) by_key[member.key] = std::string(member.raw);
    EXPECT_EQ(by_key, (std::map<std::string, std::string>{{"vestrolux_drive_token", "\"idx\""},
                                                          {"vestrolux_dropbox_token", big},
                                                          {"vestrolux_onedrive_token", "\"kept\""}}));
    // The blob is gone once opening returns; it does not wait for the store to close.
    EXPECT_FALSE(std::filesystem::exists(blob_path(folder, "vestrolux_dropbox_token")));
    close_store(*store);
    EXPECT_EQ(index(), "{\"inline\":{\"p\":1},\"spilled\":{}}");
    EXPECT_NE(logs.lines().find("store: secret entries kept in the keychain"), std::string::npos);
}

TEST_F(StoreTest, WithoutAReadableVaultSecretsLiveInMemoryOnly) {
    spit(folder / "index.json", "{\"inline\":{\"vestrolux_drive_token\":\"idx\"}}");
    auto vault = std::make_shared<FakeVault>();
    vault->fail_load = true;
    auto store = open(vault);
    // A vault that cannot be loaded is not used at all for this run, so its unknown content is
    // never overwritten; the save count below confirms it.
    EXPECT_FALSE(store->has_vault());
    EXPECT_NE(logs.lines().find("keyring locked"), std::string::npos);
    ASSERT_TRUE(store_apply_values(*store, R"({"vestrolux_publish_secrets":{"k":"v"}})"));
    EXPECT_EQ(read(*store, {"vestrolux_drive_token", "vestrolux_publish_secrets"}),
              R"({"vestrolux_drive_token":"idx","vestrolux_publish_secrets":{"k":"v"}})");
    close_store(*store);
    // The secret that stood in the index before is taken out of the file as well, although no
    // vault could take it.
    EXPECT_EQ(index(), "{\"inline\":{},\"spilled\":{}}");
    EXPECT_EQ(vault->saves, 0);
}

TEST_F(StoreTest, AFailedVaultSaveKeepsTheEarlierSecretsAndRetries) {
    auto vault = std::make_shared<FakeVault>();
    auto store = open(vault);
    ASSERT_TRUE(store_apply_values(*store, R"({"vestrolux_drive_token":"one"})"));
    vault->fail_save = true;
    // The change succeeds for the caller although the vault refused it: memory has the new value
    // and the vault still the old one.
    ASSERT_TRUE(store_apply_values(*store, R"({"vestrolux_drive_token":"two"})"));
    EXPECT_EQ(vault->stored(), R"({"vestrolux_drive_token":"one"})");
    // A failed save, unlike a failed load, does not give up the vault.
    EXPECT_TRUE(store->has_vault());
    EXPECT_NE(logs.lines().find("[ERROR] store: secret entries not saved to the keychain (disk full)"),
              std::string::npos);
    EXPECT_EQ(read(*store, {"vestrolux_drive_token"}), R"({"vestrolux_drive_token":"two"})");

    vault->fail_save = false;
    // Any later change triggers the retry, even one that touches no secret.
    ASSERT_TRUE(store_apply_values(*store, R"({"unrelated":1})"));
    EXPECT_EQ(vault->stored(), R"({"vestrolux_drive_token":"two"})");
}

TEST_F(StoreTest, AnUnreadableVaultItemIsReplaced) {
    auto vault = std::make_shared<FakeVault>();
    vault->content = "not json";
    spit(folder / "index.json", "{\"inline\":{\"vestrolux_drive_token\":1}}");
    auto store = open(vault);
    EXPECT_NE(logs.lines().find("store: keychain item unreadable ("), std::string::npos);
    // Content that cannot be parsed is treated as empty, so the secret found in the index is saved
    // over it.
    EXPECT_EQ(vault->stored(), R"({"vestrolux_drive_token":1})");
}

TEST_F(StoreTest, AnUnreadableVaultItemNeverReachesTheLog) {
    // A vault holding a bare string (or a number, or an array) is unreadable as a map; the reader's
    // own text would quote it.
    for (const std::string content : {R"("hunter2-secret")", "[\"hunter2-secret\"]", "123456789"}) {
        auto vault = std::make_shared<FakeVault>();
        vault->content = content;
        auto store = open(vault);
        // All rounds write to the same log, so a value leaked in an earlier round would still be
        // found in a later one.
        const auto lines = logs.lines();
        EXPECT_NE(lines.find("store: keychain item unreadable (not a JSON object"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("hunter2"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("123456789"), std::string::npos) << lines;
    }
}

}  // namespace
}  // namespace vx::store
