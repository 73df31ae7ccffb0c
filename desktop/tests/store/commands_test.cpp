/*
 * Runs the store's commands through the app's dispatcher as a page would, and compares the replies
 * and the change events with exact text. The fixture opens a real store in a temporary folder,
 * hands it to the app as managed state and records what is emitted. Each call blocks until its
 * reply arrives, so events can be checked right after it. Taking the recorded events empties the
 * recorder, so each check sees only what came since the last take. The last test skips the command
 * layer and uses the native write functions, which announce in the same form.
 */
#include <future>

#include <gtest/gtest.h>

#include "desktop/src/core/app.hpp"
#include "desktop/src/store/commands.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/tests/store/fixture.hpp"

namespace vx::store {
namespace {

using namespace std::chrono_literals;
using vx::testing::RecordingEvents;

class StoreCommandsTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the folder exists before the
    // app and the store use it and outlives both.
    vx::testing::TempFolder temp;
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 2};
    RecordingEvents events;
    std::shared_ptr<Store> store;

    StoreCommandsTest() {
        app.set_event_sink(&events);
        store = open_store(temp.path() / "store", nullptr).value();
        app.states().manage<Store>(store);
        bind_store_commands(app);
    }
    // Runs before any member is destroyed, so the store is closed while its folder and the event
    // recorder still exist.
    ~StoreCommandsTest() override { close_store(*store); }

    // Turns the callback style of the dispatcher into a plain call: the callback fills the promise
    // and the future hands the reply back. The callback captures the promise by reference, which
    // works because this function does not return before the reply is there.
    Reply call(std::string name, std::variant<Json, RawBytes> payload = Json::object()) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch(CommandCall{std::move(name), std::move(payload), {}, "settings"},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        EXPECT_EQ(reply.wait_for(10s), std::future_status::ready);
        return reply.get();
    }
    // Throws when the reply holds anything but raw bytes, which fails the calling test.
    std::string get(Json args = Json::object()) { return std::get<RawBytes>(call("store_get", args)).bytes; }
};

// A function that returns a value cannot use the fatal ASSERT macros, so a wrong reply is recorded
// as a failure and an empty one is returned to let the test go on.
CommandFailure failed(const Reply& reply) {
    if (const auto* failure = std::get_if<CommandFailure>(&reply)) return *failure;
    ADD_FAILURE() << "not a failure";
    return {};
}

TEST_F(StoreCommandsTest, AnnouncedValuesKeepTheirBytes) {
    const struct {
        std::string body;
        std::vector<std::string> members;  // in the payload text, byte for byte
    } cases[] = {
        {R"({"n": 1.50 , "o":{"b":1,"a":2}, "s":"caf\u00e9"})",
         {R"("n":{"newValue":1.50})", R"("o":{"newValue":{"b":1,"a":2}})", R"("s":{"newValue":"caf\u00e9"})"}},
        // Text cut inside an emoji: stored, so it must be announced, and the call succeeds.
        {R"({"cut":"x\ud83d"})", {R"("cut":{"newValue":"x\ud83d"})"}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(std::get<Json>(call("store_set", RawBytes{row.body})), Json(nullptr)) << row.body;
        // The raw texts are compared because parsing would hide the difference: 1.50 would become
        // 1.5, and the members of "o" would be sorted to a before b.
        auto texts = events.take_texts();
        ASSERT_EQ(texts.size(), 1u) << row.body;
        for (const auto& member : row.members)
            EXPECT_NE(texts[0].find(member), std::string::npos) << member << " in " << texts[0];
    }
    EXPECT_EQ(get(Json{{"keys", {"cut"}}}), R"({"cut":"x\ud83d"})");
}

TEST_F(StoreCommandsTest, SetAnnouncesWhatItWrote) {
    // With its two quotes the value is kInlineLimit + 2 bytes long, so it spills, and the event
    // says only that it did instead of carrying the text.
    const std::string big = "\"" + std::string(kInlineLimit, 'x') + "\"";
    EXPECT_EQ(std::get<Json>(call("store_set", RawBytes{"{\"small\": {\"b\":1,\"a\":2},\"big\":" + big + "}"})),
              Json(nullptr));
    auto seen = events.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "store://changed");
    EXPECT_EQ(seen[0].second, Json::parse(R"({"small":{"newValue":{"b":1,"a":2}},"big":{"spilled":true}})"));
    EXPECT_EQ(get(Json{{"keys", {"big"}}}), "{\"big\":" + big + "}");

    // An empty object still counts as a write and is announced with an empty event, unlike a
    // removal that finds nothing.
    EXPECT_EQ(std::get<Json>(call("store_set", RawBytes{"{}"})), Json(nullptr));
    seen = events.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, Json::object());
}

// The three refusals differ in kind: a parsed JSON payload is invalid, while a raw body that is
// not an object, or is empty, is a json failure. None of them may emit an event.
TEST_F(StoreCommandsTest, SetRefusals) {
    EXPECT_EQ(failed(call("store_set", Json{{"a", 1}})),
              failure(FailureKind::invalid, "store_set takes a raw JSON body"));
    auto not_object = failed(call("store_set", RawBytes{"[1]"}));
    EXPECT_EQ(not_object.kind, FailureKind::json);
    auto empty = failed(call("store_set", RawBytes{""}));
    EXPECT_EQ(empty, failure(FailureKind::json, "EOF while parsing a value at line 1 column 0"));
    EXPECT_TRUE(events.take().empty());
}

// Modules register for their keys: a write is followed after its event, a removal before it, and a
// module hears once per call however many of its keys changed.
TEST_F(StoreCommandsTest, ModulesHearOfTheirKeys) {
    std::vector<std::string> ran;
    // The text is built when the hook runs, so the number tells whether the hook came before or
    // after the event of its own call. The name is copied because the hook outlives the parameter.
    const auto note = [&](const std::string& what) {
        return [&, what](App&) { ran.push_back(what + " after " + std::to_string(events.count()) + " events"); };
    };
    store->watch_keys({.keys = {"vestrolux_capture_prefs"}, .on_written = note("bubble")});
    store->watch_keys({.keys = {"vestrolux_theme"}, .on_written = note("theme")});
    store->watch_keys(
        {.keys = {"vestrolux_follow_system_accent"}, .on_written = note("accent"), .on_removed = note("accent")});
    store->watch_keys({.keys = {"pair_a", "pair_b"}, .on_written = note("pair")});

    // The payload names the keys in the opposite order to the hooks, so the expected list shows
    // that hooks run in the order they were registered.
    call("store_set",
         RawBytes{R"({"vestrolux_follow_system_accent":true,"vestrolux_theme":"dark","vestrolux_capture_prefs":{}})"});
    EXPECT_EQ(ran,
              (std::vector<std::string>{"bubble after 1 events", "theme after 1 events", "accent after 1 events"}));
    ran.clear();
    call("store_set", RawBytes{R"({"pair_a":1,"pair_b":2,"other":3})"});
    EXPECT_EQ(ran, std::vector<std::string>{"pair after 2 events"});
    ran.clear();
    // All three keys are set, but only the accent hook has a removal callback. It still counts 2
    // events, because the event of this removal has not been emitted yet.
    call("store_remove", Json{{"keys", {"vestrolux_theme", "vestrolux_follow_system_accent", "pair_a"}}});
    EXPECT_EQ(ran, std::vector<std::string>{"accent after 2 events"});
    ran.clear();
    // The key is already gone, so removing it again calls no hook.
    call("store_remove", Json{{"keys", {"vestrolux_follow_system_accent"}}});
    call("store_set", RawBytes{R"({"unwatched":1})"});
    EXPECT_TRUE(ran.empty());
}

TEST_F(StoreCommandsTest, GetRemoveClearAndBytes) {
    call("store_set", RawBytes{R"({"a":"xyz","b":[1]})"});
    events.take();
    // An empty list asks for nothing, while null asks for everything. The full answer is compared
    // by length because its member order is not fixed.
    EXPECT_EQ(get(Json{{"keys", Json::array()}}), "{}");
    EXPECT_EQ(get(Json{{"keys", nullptr}}).size(), std::string(R"({"a":"xyz","b":[1]})").size());
    // Sizes are those of the raw values without their keys: "xyz" with quotes is 5 bytes and [1]
    // is 3. Naming a twice counts it twice, giving 10, an unknown key adds 0, and the whole store
    // is 5 + 3 = 8.
    EXPECT_EQ(std::get<Json>(call("store_bytes_in_use", Json{{"keys", {"a", "a", "zz"}}})), Json(10));
    EXPECT_EQ(std::get<Json>(call("store_bytes_in_use", Json{{"keys", Json::array()}})), Json(0));
    EXPECT_EQ(std::get<Json>(call("store_bytes_in_use")), Json(8));

    EXPECT_EQ(std::get<Json>(call("store_remove", Json{{"keys", {"zz"}}})), Json(nullptr));
    EXPECT_TRUE(events.take().empty());
    call("store_remove", Json{{"keys", {"a"}}});
    auto seen = events.take();
    ASSERT_EQ(seen.size(), 1u);
    // A removed key is announced with an empty object, so a missing newValue is what marks a
    // removal.
    EXPECT_EQ(seen[0].second, Json::parse(R"({"a":{}})"));

    call("store_clear");
    EXPECT_EQ(events.take().at(0).second, Json::parse(R"({"b":{}})"));
    EXPECT_EQ(get(), "{}");
    call("store_clear");
    EXPECT_TRUE(events.take().empty());

    // Unlike the read and size commands, removal has no default for missing keys; the shell
    // rejects the call, which is a different reply type from a command failure.
    const auto missing = std::get<ShellRejection>(call("store_remove"));
    EXPECT_EQ(missing.text,
              "invalid args `keys` for command `store_remove`: command store_remove missing required key keys");
}

// Uses no fixture, because the point is an app that has the commands bound but no store managed.
TEST(StoreCommandsWithoutStore, TheShellRefuses) {
    vx::testing::TempFolder temp;
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 1};
    bind_store_commands(app);
    std::promise<Reply> replied;
    auto reply = replied.get_future();
    app.commands().dispatch(CommandCall{"store_get", Json::object(), {}, "home"},
                            [&](Reply r) { replied.set_value(std::move(r)); });
    const auto refusal = std::get<ShellRejection>(reply.get());
    EXPECT_NE(refusal.text.find("state not managed"), std::string::npos);
}

}  // namespace
}  // namespace vx::store

namespace vx::store {
namespace {

TEST_F(StoreCommandsTest, NativeWritersAnnounceTheirValues) {
    ASSERT_TRUE(store_write_values(app, *store, R"({"z":{"b":1,"a":[1, 2]},"a":true})"));
    auto seen = events.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second.dump(), R"({"a":{"newValue":true},"z":{"newValue":{"a":[1,2],"b":1}}})");

    ASSERT_TRUE(store_write_value(app, *store, "frames", R"({"x": 1})"));
    EXPECT_EQ(events.take().at(0).second, Json::parse(R"({"frames":{"newValue":{"x":1}}})"));
    // The read returns the stored bytes, with the space after the colon.
    EXPECT_EQ(store_read_key(app, "frames"), R"({"frames":{"x": 1}})");
    EXPECT_EQ(store_read_key(app, "missing"), "{}");

    // A value the JSON writer cannot read is announced as it was stored.
    ASSERT_TRUE(store_write_values(app, *store, R"({"t":"x\ud83d","b":1,"b":2})"));
    // The text is exact here: members come sorted by key, and of the two values given for b only
    // the last is announced.
    EXPECT_EQ(events.take_texts(), std::vector<std::string>{R"({"b":{"newValue":2},"t":{"newValue":"x\ud83d"}})"});

    EXPECT_FALSE(store_write_values(app, *store, "[1]"));
    EXPECT_TRUE(events.take().empty());
}

}  // namespace
}  // namespace vx::store
