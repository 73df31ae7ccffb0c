#include <future>

#include <gtest/gtest.h>

#include "desktop/tests/store/fixture.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/store/commands.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::store {
namespace {

using namespace std::chrono_literals;
using vx::testing::RecordingEvents;


class StoreCommandsTest : public ::testing::Test {
protected:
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
    ~StoreCommandsTest() override { close_store(*store); }

    Reply call(std::string name, std::variant<Json, RawBytes> payload = Json::object()) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch(CommandCall{std::move(name), std::move(payload), {}, "settings"},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        EXPECT_EQ(reply.wait_for(10s), std::future_status::ready);
        return reply.get();
    }
    std::string get(Json args = Json::object()) { return std::get<RawBytes>(call("store_get", args)).bytes; }
};

CommandFailure failed(const Reply& reply) {
    if (const auto* failure = std::get_if<CommandFailure>(&reply)) return *failure;
    ADD_FAILURE() << "not a failure";
    return {};
}

TEST_F(StoreCommandsTest, AnnouncedValuesKeepTheirBytes) {
    call("store_set", RawBytes{R"({"n": 1.50 , "o":{"b":1,"a":2}, "s":"caf\u00e9"})"});
    auto texts = events.take_texts();
    ASSERT_EQ(texts.size(), 1u);
    for (auto member : {R"("n":{"newValue":1.50})", R"("o":{"newValue":{"b":1,"a":2}})", R"("s":{"newValue":"caf\u00e9"})"}) {
        EXPECT_NE(texts[0].find(member), std::string::npos) << member << " in " << texts[0];
    }
}

TEST_F(StoreCommandsTest, SetAnnouncesWhatItWrote) {
    const std::string big = "\"" + std::string(kInlineLimit, 'x') + "\"";
    EXPECT_EQ(std::get<Json>(call("store_set", RawBytes{"{\"small\": {\"b\":1,\"a\":2},\"big\":" + big + "}"})), Json(nullptr));
    auto seen = events.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "store://changed");
    EXPECT_EQ(seen[0].second, Json::parse(R"({"small":{"newValue":{"b":1,"a":2}},"big":{"spilled":true}})"));
    EXPECT_EQ(get(Json{{"keys", {"big"}}}), "{\"big\":" + big + "}");

    EXPECT_EQ(std::get<Json>(call("store_set", RawBytes{"{}"})), Json(nullptr));
    seen = events.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, Json::object());
}

TEST_F(StoreCommandsTest, SetRefusals) {
    EXPECT_EQ(failed(call("store_set", Json{{"a", 1}})), failure(FailureKind::invalid, "store_set takes a raw JSON body"));
    auto not_object = failed(call("store_set", RawBytes{"[1]"}));
    EXPECT_EQ(not_object.kind, FailureKind::json);
    auto empty = failed(call("store_set", RawBytes{""}));
    EXPECT_EQ(empty, failure(FailureKind::json, "EOF while parsing a value at line 1 column 0"));
    EXPECT_TRUE(events.take().empty());
}

TEST_F(StoreCommandsTest, ReactionsRunAfterTheWrite) {
    std::vector<std::string> ran;
    store->set_reaction(Reaction::camera_bubble, [&](App&) { ran.push_back("bubble"); });
    store->set_reaction(Reaction::window_theme, [&](App&) { ran.push_back("theme"); });
    store->set_reaction(Reaction::system_accent, [&](App&) { ran.push_back("accent"); });
    call("store_set", RawBytes{R"({"vestrolux_follow_system_accent":true,"vestrolux_theme":"dark","vestrolux_capture_prefs":{}})"});
    EXPECT_EQ(ran, (std::vector<std::string>{"bubble", "theme", "accent"}));
    ran.clear();
    call("store_remove", Json{{"keys", {"vestrolux_theme", "vestrolux_follow_system_accent"}}});
    EXPECT_EQ(ran, std::vector<std::string>{"accent"});
    ran.clear();
    call("store_remove", Json{{"keys", {"vestrolux_follow_system_accent"}}});
    EXPECT_TRUE(ran.empty());
}

TEST_F(StoreCommandsTest, GetRemoveClearAndBytes) {
    call("store_set", RawBytes{R"({"a":"xyz","b":[1]})"});
    events.take();
    EXPECT_EQ(get(Json{{"keys", Json::array()}}), "{}");
    EXPECT_EQ(get(Json{{"keys", nullptr}}).size(), std::string(R"({"a":"xyz","b":[1]})").size());
    EXPECT_EQ(std::get<Json>(call("store_bytes_in_use", Json{{"keys", {"a", "a", "zz"}}})), Json(10));
    EXPECT_EQ(std::get<Json>(call("store_bytes_in_use", Json{{"keys", Json::array()}})), Json(0));
    EXPECT_EQ(std::get<Json>(call("store_bytes_in_use")), Json(8));

    EXPECT_EQ(std::get<Json>(call("store_remove", Json{{"keys", {"zz"}}})), Json(nullptr));
    EXPECT_TRUE(events.take().empty());
    call("store_remove", Json{{"keys", {"a"}}});
    auto seen = events.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, Json::parse(R"({"a":{}})"));

    call("store_clear");
    EXPECT_EQ(events.take().at(0).second, Json::parse(R"({"b":{}})"));
    EXPECT_EQ(get(), "{}");
    call("store_clear");
    EXPECT_TRUE(events.take().empty());

    const auto missing = std::get<ShellRejection>(call("store_remove"));
    EXPECT_EQ(missing.text, "invalid args `keys` for command `store_remove`: command store_remove missing required key keys");
}

TEST(StoreCommandsWithoutStore, TheShellRefuses) {
    vx::testing::TempFolder temp;
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 1};
    bind_store_commands(app);
    std::promise<Reply> replied;
    auto reply = replied.get_future();
    app.commands().dispatch(CommandCall{"store_get", Json::object(), {}, "home"}, [&](Reply r) { replied.set_value(std::move(r)); });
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
    EXPECT_EQ(store_read_key(app, "frames"), R"({"frames":{"x": 1}})");
    EXPECT_EQ(store_read_key(app, "missing"), "{}");

    EXPECT_FALSE(store_write_values(app, *store, "[1]"));
    EXPECT_TRUE(events.take().empty());
}

}  // namespace
}  // namespace vx::store
