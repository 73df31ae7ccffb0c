/*
 * Tests the accounts code against a real store in a temporary folder: reading a key as JSON,
 * finding credentials, and writing the reconnect flag back. StoreFixture opens the store,
 * registers it with an App and records the events that writes send out. A test puts its starting
 * values in with put(), which also discards the events of that setup, so what is recorded
 * afterwards comes from the code being tested. The last test runs a second writer on another
 * thread to check that an update holds its place from read to write.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "desktop/src/core/app.hpp"
#include "desktop/src/publish/accounts.hpp"
#include "desktop/src/publish/store_json.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/tests/store/fixture.hpp"

namespace vx::publish {
namespace {

using namespace std::chrono_literals;
using vx::testing::RecordingEvents;

struct StoreFixture {
    StoreFixture() {
        auto opened = store::open_store(folder.path() / "store", nullptr);
        // Thrown because a constructor cannot use ASSERT macros; without a store no test could go
        // on.
        if (!opened) throw std::runtime_error(opened.error().message);
        store = *opened;
        app.states().manage(store);
        app.set_event_sink(&events);
    }
    ~StoreFixture() {
        // events is declared after app and so is destroyed before it; the app must let go of the
        // pointer while the sink still exists.
        app.set_event_sink(nullptr);
        store::close_store(*store);
    }
    void put(std::string_view key, std::string_view raw) {
        ASSERT_TRUE(store::store_write_value(app, *store, key, raw));
        events.take();
    }
    std::string raw(std::string_view key) {
        auto text = store::store_read_key(app, key);
        return text ? *text : "<none>";
    }

    // The log, the app's paths and the store all live under this folder, so it is declared first
    // and removed last.
    vx::testing::TempFolder folder;
    vx::testing::LogCapture logs{folder.path()};
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 1};
    std::shared_ptr<store::Store> store;
    RecordingEvents events;
};

TEST(ReadStoreJson, ReadsAnyKeyAsJsonOrNothing) {
    StoreFixture f;
    f.put(kSecretsKey, R"({"refresh":{"youtube:UC1":"SECRET-R"}})");
    f.put("plain", "[1,2]");
    EXPECT_EQ(read_store_json(f.app, kSecretsKey), nlohmann::json::parse(R"({"refresh":{"youtube:UC1":"SECRET-R"}})"));
    EXPECT_EQ(read_store_json(f.app, "plain"), nlohmann::json::parse("[1,2]"));
    EXPECT_EQ(read_store_json(f.app, "absent"), std::nullopt);
    // This app has no store registered, and reading from it has to give nothing instead of
    // failing.
    App bare(AppPaths::under(f.folder.path() / "r2", f.folder.path() / "l2"), 1);
    EXPECT_EQ(read_store_json(bare, kSecretsKey), std::nullopt);
    // The secrets were read several times above, and none of their text may reach the log.
    EXPECT_THAT(f.logs.lines(), ::testing::Not(::testing::HasSubstr("SECRET")));
}

TEST(StoreAccounts, ReadTheSecretsAnewOnEveryCall) {
    StoreFixture f;
    // The accounts object is made while the store is still empty. The lookups after put() go
    // through the same object, so they would fail if it had kept its first reading. The Facebook
    // entry has an appId but no clientId, which shows that a grant needs only the former.
    auto accounts = make_store_accounts(f.app);
    EXPECT_FALSE(accounts->client_credentials("youtube:UC1"));
    f.put(kSecretsKey, R"({"credentials":{"youtube":{"clientId":"i","clientSecret":"s"},"facebook":{"appId":"7"}},
        "refresh":{"youtube:UC1":"r","facebook:5":"{\"userToken\":\"u\",\"pageToken\":\"p\",\"appId\":\"7\"}"}})");
    auto credentials = accounts->client_credentials("youtube:UC1");
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->refresh_token, "r");
    EXPECT_TRUE(accounts->facebook_grant("facebook:5"));
}

TEST(StoreAccounts, MarkNeedsReconnectWritesTheListOnceWhenTheFlagChanges) {
    struct Case {
        const char* name;
        std::optional<const char*> stored;
        std::optional<const char*> after;  // nothing: no write and no event
    };
    const Case cases[] = {
        {"flag absent", R"([{"id":"youtube:UC1","label":"Me"},{"id":"youtube:UC2"}])",
         R"([{"id":"youtube:UC1","label":"Me","needsReconnect":true},{"id":"youtube:UC2"}])"},
        {"flag false", R"([{"needsReconnect":false,"id":"youtube:UC1"}])",
         R"([{"needsReconnect":true,"id":"youtube:UC1"}])"},
        {"flag already true", R"([{"id":"youtube:UC1","needsReconnect":true}])", std::nullopt},
        {"an object instead of a list", R"({"id":"youtube:UC1"})", std::nullopt},
        {"no list", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        if (c.stored) f.put(kAccountsKey, *c.stored);
        const std::string before = f.raw(kAccountsKey);
        make_store_accounts(f.app)->mark_needs_reconnect("youtube:UC1");
        const auto events = f.events.take_texts();
        // With nothing to change, the list must stay as it was and no event may go out, so the
        // pages are not told of a change that did not happen.
        if (!c.after) {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(f.raw(kAccountsKey), before);
            continue;
        }
        EXPECT_EQ(f.raw(kAccountsKey), std::string(R"({"vestrolux_publish_accounts":)") + *c.after + "}");
        // Comparing the whole list of events proves that a changed flag is announced exactly once,
        // with the new list under newValue.
        EXPECT_EQ(events, std::vector<std::string>{std::string(R"({"vestrolux_publish_accounts":{"newValue":)") +
                                                   *c.after + "}}"});
    }
}

// The pages may write the accounts list at any moment: a write that comes while the mark is being
// made must land after it, not be replaced by a list made from the older one.
TEST(StoreUpdateValue, AWriteMeanwhileIsNeverOverwritten) {
    StoreFixture f;
    f.put(kAccountsKey, R"([{"id":"a"}])");
    // Declared outside the callback on purpose: the destructor of a future from std::async waits
    // for its task. Inside the callback it would wait for a write that is itself waiting for the
    // callback to end.
    std::future<void> page;
    // Atomic because the page's thread sets it while the callback polls it.
    std::atomic<bool> page_done{false};
    auto updated = store::store_update_value(
        f.app, *f.store, kAccountsKey, [&](std::optional<std::string_view> raw) -> std::optional<std::string> {
            page = std::async(std::launch::async, [&] {
                (void)store::store_write_value(f.app, *f.store, kAccountsKey, R"([{"id":"b"}])");
                page_done = true;
            });
            // Given a second, the page's write would be done were nothing holding it back.
            (void)vx::test::eventually([&] { return page_done.load(); }, 1s);
            // Inserts the new entry right after the opening bracket, so [{"id":"a"}] becomes
            // [{"id":"z"},{"id":"a"}].
            return std::string(raw.value_or("[]")).replace(1, 0, R"({"id":"z"},)");
        });
    // The page's write can finish only now that the update has ended, and the final state must not
    // be read before it has.
    page.get();
    ASSERT_TRUE(updated);
    EXPECT_TRUE(*updated);
    // Only b is left: the page wrote last and replaced the list with z and a. Had its write
    // slipped in during the callback, the update would have overwritten it and b would be missing.
    EXPECT_EQ(f.raw(kAccountsKey), R"({"vestrolux_publish_accounts":[{"id":"b"}]})");
}

}  // namespace
}  // namespace vx::publish
