/*
 * Tests the SQLite database of recording and picture edits from its schema up to the commands that
 * pages call. One group opens the database and inspects it, one moves edits out of the older
 * key-value store, and one sends commands through an App and looks at replies and events. Stored
 * rows are mostly checked through query(), which opens a second connection and so sees committed
 * data alone. The fixtures build on EditsTest, whose temporary folder holds the database, the
 * store and the captured log.
 */
#include <sqlite3.h>

#include <future>

#include <gtest/gtest.h>

#include "desktop/src/core/app.hpp"
#include "desktop/src/edits/commands.hpp"
#include "desktop/src/edits/edits_db.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/tests/store/fixture.hpp"  // RecordingEvents
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::edits {
namespace {

using namespace std::chrono_literals;
using vx::testing::RecordingEvents;

// Reads the database file with a connection of its own, as an outside tool would.
std::string query(const std::filesystem::path& file, const std::string& sql) {
    // The value() calls throw on failure, so a bad file or statement fails the test instead of
    // looking like an empty result.
    auto db = sqlite::Database::open(file).value();
    auto statement = db.prepare(sql).value();
    std::string out;
    while (statement.step().value()) {
        // Rows are joined with a bar and just the first column is read, so callers glue columns
        // together in SQL. Two rows a and b give "a|b"; no rows give an empty string.
        if (!out.empty()) out += '|';
        out += statement.column_is_null(0) ? "NULL" : std::string(statement.column_text(0));
    }
    return out;
}

// The paths and the log capture are built from temp, so it must stay the first member; it is then
// also the last to be destroyed.
class EditsTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-edits"};
    vx::test::LogCapture logs{temp.path()};
    // The fixture creates neither of these nested folders, so opening the database has to make
    // them.
    std::filesystem::path data = temp.path() / "data" / "deeper";
    std::filesystem::path file = data / "edits.sqlite";
};

TEST_F(EditsTest, OpeningCreatesTheSchemaInWalMode) {
    auto db = open_edits_db(data);
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(query(file, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query(file, "PRAGMA user_version"), "1");
    // The pattern has no trailing percent sign, so it matches a table only when its definition
    // ends in WITHOUT ROWID.
    EXPECT_EQ(query(file, "SELECT name FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID' ORDER BY name"),
              "picture_edits|recording_edits");

    // Opening again while the first handle is still alive must succeed and leave the schema
    // version at 1.
    auto again = open_edits_db(data);
    ASSERT_TRUE(again);
    EXPECT_EQ(query(file, "PRAGMA user_version"), "1");
}

class MigrationTest : public EditsTest {
protected:
    std::shared_ptr<store::Store> store = store::open_store(temp.path() / "store", nullptr).value();
    std::shared_ptr<EditsDb> db = open_edits_db(data).value();
    // The store is closed in the destructor body, before the members are released and before the
    // base class removes the temporary folder.
    ~MigrationTest() override { store::close_store(*store); }

    void put(std::string_view object) { ASSERT_TRUE(store::store_apply_values(*store, object)); }
    // Each key is followed by a blank, so a single key reads as "other " and an empty store as "".
    std::string keys() {
        std::string out;
        for (const auto& key : store::store_keys_with_prefix(*store, "")) out += key + " ";
        return out;
    }
};

TEST_F(MigrationTest, MovesEachFormOnceAndReportsTheCounts) {
    // One recording and one picture are fit to move. The five skipped are b.mp4 (edits are an
    // array), .x.mp4 (hidden name), c.mp4 (history without edits), the picture key with no name
    // after the colon, and arr.png (an array).
    put(R"({"vestrolux_video_edits":{"a.mp4":{"e":1},"b.mp4":[1],".x.mp4":{"e":2}},
            "vestrolux_video_history":{"a.mp4":{"h":1},"c.mp4":{}},
            "vestrolux_picture_edits:shot.png":{"p":1},"vestrolux_picture_edits:":{"p":2},
            "vestrolux_picture_edits:arr.png":[1],"other":1})");
    migrate_legacy_edits(*store, *db);
    EXPECT_EQ(query(file, "SELECT id || '=' || edits || '/' || history FROM recording_edits"),
              "a.mp4={\"e\":1}/{\"h\":1}");
    EXPECT_EQ(query(file, "SELECT id || '=' || edits FROM picture_edits"), "shot.png={\"p\":1}");
    // The old keys go even though some of their entries were skipped; the unrelated key stays.
    EXPECT_EQ(keys(), "other ");
    EXPECT_NE(
        logs.text().find(
            "[vestrolux_lib][INFO] edits: moved into the database: Migrated { recordings: 1, pictures: 1, skipped: 5 }"),
        std::string::npos)
        << logs.text();

    // With the old keys gone a second run has nothing to move and must not log, so the whole log
    // text has to stay the same.
    const auto before = logs.text();
    migrate_legacy_edits(*store, *db);
    EXPECT_EQ(logs.text(), before);
}

TEST_F(MigrationTest, ExistingRowsWinAndOddHistoriesAreNull) {
    // kept.mp4 already has a row, which must win over the store's value. h.mp4 has a string as
    // history, which is stored as NULL while its edits still move.
    put(R"({"vestrolux_video_edits":{"kept.mp4":{"new":1},"h.mp4":{"e":1}},"vestrolux_video_history":{"h.mp4":"text"}})");
    {
        // Direct use of the connection goes under its mutex. The inner block releases it before
        // the migration starts.
        std::lock_guard lock(db->mutex);
        ASSERT_TRUE(db->db.exec("INSERT INTO recording_edits VALUES ('kept.mp4', '{\"old\":1}', NULL, 5)"));
    }
    migrate_legacy_edits(*store, *db);
    // In SQL, joining text with NULL gives NULL, so without coalesce a row lacking history would
    // lose its id and edits from the output.
    EXPECT_EQ(
        query(file, "SELECT id || '=' || edits || '/' || coalesce(history, 'NULL') FROM recording_edits ORDER BY id"),
        "h.mp4={\"e\":1}/NULL|kept.mp4={\"old\":1}/NULL");
    // The count covers kept.mp4 too, although its row was left alone, and an unusable history does
    // not count as skipped.
    EXPECT_NE(logs.text().find("Migrated { recordings: 2, pictures: 0, skipped: 0 }"), std::string::npos);
}

TEST_F(MigrationTest, NullEditsAreRemovedWithoutALogLine) {
    put(R"({"vestrolux_video_edits":null})");
    migrate_legacy_edits(*store, *db);
    EXPECT_EQ(keys(), "");
    EXPECT_EQ(logs.text().find("edits:"), std::string::npos);
}

TEST_F(MigrationTest, AFailureMidwayKeepsEveryKeyAndNoRow) {
    {
        std::lock_guard lock(db->mutex);
        // The trigger refuses picture rows only, so the recording in the same migration can be
        // inserted without trouble before the failure comes.
        ASSERT_TRUE(db->db.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON picture_edits BEGIN SELECT RAISE(ABORT, 'disk on fire'); END"));
    }
    put(R"({"vestrolux_video_edits":{"a.mp4":{"e":1}},"vestrolux_picture_edits:p.png":{"p":1}})");
    migrate_legacy_edits(*store, *db);
    // Zero recordings shows that the move is all or nothing: a valid recording is not left behind
    // when a picture fails.
    EXPECT_EQ(query(file, "SELECT count(*) FROM recording_edits"), "0");
    // With both keys still in the store, a later run can try the move again.
    EXPECT_EQ(keys(), "vestrolux_picture_edits:p.png vestrolux_video_edits ");
    EXPECT_NE(logs.text().find("[vestrolux_lib][ERROR] edits: not moved into the database yet: disk on fire"),
              std::string::npos)
        << logs.text();
}

class EditsCommandsTest : public EditsTest {
protected:
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 2};
    RecordingEvents events;

    EditsCommandsTest() {
        app.set_event_sink(&events);
        app.states().manage<EditsDb>(open_edits_db(data).value());
        bind_edits_commands(app);
    }

    // Turns the callback reply of dispatch into a plain return value. The callback refers to the
    // local promise; should the wait time out, the expectation is noted and get() goes on
    // blocking, so the promise stays alive until a reply comes.
    Reply call(std::string name, std::variant<Json, RawBytes> payload, Headers headers = {}) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch(CommandCall{std::move(name), std::move(payload), std::move(headers), "studio"},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        EXPECT_EQ(reply.wait_for(20s), std::future_status::ready);
        return reply.get();
    }
    // The body is sent as raw bytes, so the kind and the id travel in headers.
    Reply put(std::string_view kind, std::string_view id, std::string body) {
        return call("edits_put", RawBytes{std::move(body)},
                    {{"x-edits-kind", std::string(kind)}, {"x-edits-id", std::string(id)}});
    }
    // std::get throws if the reply is not raw bytes, so a refusal cannot pass for an answer.
    std::string get(std::string_view kind, std::vector<std::string> ids) {
        return std::get<RawBytes>(call("edits_get", Json{{"kind", kind}, {"ids", ids}})).bytes;
    }
};

// Anything but a CommandFailure reads as "<answered>", a ShellRejection included.
std::string message(const Reply& reply) {
    if (const auto* failed = std::get_if<CommandFailure>(&reply))
        return std::string(kind_word(failed->kind)) + ": " + failed->message;
    return "<answered>";
}

TEST_F(EditsCommandsTest, PutThenGetAnswersTheBodyTextsByteForByte) {
    // The spacing around the members and the unknown x are dropped, but the text of each value is
    // kept. Parsing and writing it again would turn 1.50 into 1.5 and [ ] into [].
    EXPECT_EQ(std::get<Json>(put("recording", "b.mp4",
                                 " { \"edits\" : {\"z\": 1.50,\"a\":[ ]}, \"history\" : [1, {\"u\":2}] , \"x\":0} ")),
              Json(nullptr));
    EXPECT_EQ(events.take().at(0).second, Json::parse(R"({"kind":"recording","ids":["b.mp4"]})"));
    // The array form gives the edits by position; with one element there is no history.
    ASSERT_EQ(std::get<Json>(put("recording", "A.mp4", R"([{"only":true}])")), Json(nullptr));
    // A picture accepts a history but does not keep it, as the read below shows.
    ASSERT_EQ(std::get<Json>(put("picture", "p.png", R"({"edits":{"p":1},"history":{"dropped":1}})")), Json(nullptr));

    // The answer follows the request: same order, unknown names left out, a repeated name
    // repeated. It has the key b.mp4 twice, so it is compared as text; a parsed object would hold
    // one.
    EXPECT_EQ(
        get("recording", {"b.mp4", "none.mp4", "A.mp4", "b.mp4"}),
        R"({"b.mp4":{"edits":{"z": 1.50,"a":[ ]},"history":[1, {"u":2}]},"A.mp4":{"edits":{"only":true}},"b.mp4":{"edits":{"z": 1.50,"a":[ ]},"history":[1, {"u":2}]}})");
    EXPECT_EQ(get("picture", {"p.png"}), R"({"p.png":{"edits":{"p":1}}})");
    EXPECT_EQ(get("picture", {}), "{}");
    // Ids come back in byte order, where capital A sorts before small b.
    EXPECT_EQ(std::get<Json>(call("edits_ids", Json{{"kind", "recording"}})), Json::parse(R"(["A.mp4","b.mp4"])"));

    // A put replaces the whole row: the null history removes the one stored earlier.
    ASSERT_EQ(std::get<Json>(put("recording", "b.mp4", R"({"edits":{},"history":null})")), Json(nullptr));
    EXPECT_EQ(get("recording", {"b.mp4"}), R"({"b.mp4":{"edits":{}}})");
}

// A body of 8,388,609 blanks is not JSON either, yet it is refused for its size, so the size is
// checked before the parsing. A header with non-ASCII bytes is treated as if it were missing, and
// the kind is matched with its case.
TEST_F(EditsCommandsTest, PutRefusalsInTheirOrder) {
    struct Case {
        std::variant<Json, RawBytes> payload;
        Headers headers;
        std::string expected;
    };
    const Headers good = {{"x-edits-kind", "recording"}, {"x-edits-id", "a.mp4"}};
    const Case cases[] = {
        {Json{{"edits", Json::object()}}, good, "invalid: edits_put takes a raw JSON body"},
        {RawBytes{"{}"}, {{"x-edits-id", "a.mp4"}}, "invalid: edits_put needs an x-edits-kind header"},
        {RawBytes{"{}"},
         {{"x-edits-kind", "Recording"}, {"x-edits-id", "a.mp4"}},
         "invalid: no edits are kept for Recording"},
        {RawBytes{"{}"},
         {{"x-edits-kind", "recording"}, {"x-edits-id", "caf\xC3\xA9.mp4"}},
         "invalid: edits_put needs an x-edits-id header"},
        {RawBytes{"{}"},
         {{"x-edits-kind", "recording"}, {"x-edits-id", "../a.mp4"}},
         "invalid: not a media file name: ../a.mp4"},
        // NOLINTNEXTLINE(bugprone-string-constructor): one byte over the size limit, on purpose.
        {RawBytes{std::string(8'388'609, ' ')}, good, "invalid: those edits are too large to keep"},
        {RawBytes{R"({"edits":{},"edits":{}})"}, good, "invalid: edits are saved as { edits, history }"},
        {RawBytes{R"({"history":{}})"}, good, "invalid: edits are saved as { edits, history }"},
        {RawBytes{R"([])"}, good, "invalid: edits are saved as { edits, history }"},
        {RawBytes{R"([{},{},{}])"}, good, "invalid: edits are saved as { edits, history }"},
        {RawBytes{R"({"edits":{}} x)"}, good, "invalid: edits are saved as { edits, history }"},
        {RawBytes{""}, good, "invalid: edits are saved as { edits, history }"},
        {RawBytes{R"({"edits":[1]})"}, good, "invalid: a capture's edits are an object"},
    };
    for (const auto& c : cases) EXPECT_EQ(message(call("edits_put", c.payload, c.headers)), c.expected);
    // None of the refused puts may announce a change.
    EXPECT_TRUE(events.take().empty());

    // Builds a body of exactly the limit: 17 bytes of opening, 8,388,588 times x, and 3 bytes of
    // closing make 8,388,608.
    std::string exact = R"({"edits":{"big":")";
    exact += std::string(8'388'608 - exact.size() - 3, 'x');
    exact += "\"}}";
    ASSERT_EQ(exact.size(), 8'388'608u);
    EXPECT_EQ(std::get<Json>(put("recording", "big.mp4", exact)), Json(nullptr));
    // The answer wraps the stored body in an object keyed by the name, which adds 12 bytes here.
    EXPECT_EQ(get("recording", {"big.mp4"}).size(), exact.size() + std::string(R"({"big.mp4":})").size());
}

TEST_F(EditsCommandsTest, IdListsAreCheckedBeforeAnyWork) {
    // The limit counts entries, not distinct names: 500 copies of one name pass and the 501st is
    // refused.
    std::vector<std::string> ids(500, "a.mp4");
    EXPECT_EQ(get("recording", ids), "{}");
    ids.push_back("a.mp4");
    EXPECT_EQ(message(call("edits_get", Json{{"kind", "recording"}, {"ids", ids}})),
              "invalid: at most 500 ids at once");
    EXPECT_EQ(message(call("edits_delete", Json{{"kind", "picture"}, {"ids", ids}})),
              "invalid: at most 500 ids at once");
    // One bad name refuses the whole list, even with a good one before it.
    EXPECT_EQ(message(call("edits_get", Json{{"kind", "recording"}, {"ids", {"ok.mp4", ".hidden"}}})),
              "invalid: not a media file name: .hidden");
    EXPECT_EQ(message(call("edits_ids", Json{{"kind", "video"}})), "invalid: no edits are kept for video");
    // A missing argument comes back as a ShellRejection, not as the CommandFailure used for bad
    // values.
    const auto missing = std::get<ShellRejection>(call("edits_get", Json{{"kind", "picture"}}));
    EXPECT_EQ(missing.text, "invalid args `ids` for command `edits_get`: command edits_get missing required key ids");
}

TEST_F(EditsCommandsTest, DeleteAnswersAndAnnouncesOnlyRealChanges) {
    put("picture", "a.png", R"({"edits":{}})");
    // Clears the event of the put, so the checks below see just what the deletes announce.
    events.take();
    EXPECT_EQ(std::get<Json>(call("edits_delete", Json{{"kind", "picture"}, {"ids", {"none.png"}}})), Json::array());
    EXPECT_TRUE(events.take().empty());
    // A name given twice is deleted and reported once, unlike edits_get, which repeats it.
    EXPECT_EQ(std::get<Json>(call("edits_delete", Json{{"kind", "picture"}, {"ids", {"a.png", "a.png"}}})),
              Json::parse(R"(["a.png"])"));
    EXPECT_EQ(events.take().at(0).second, Json::parse(R"({"kind":"picture","ids":["a.png"]})"));
    EXPECT_EQ(get("picture", {"a.png"}), "{}");
}

}  // namespace
}  // namespace vx::edits
