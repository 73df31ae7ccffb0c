/*
 * Checks how one text is stored as a head entry plus numbered parts in a keyring, and how it is
 * put together again. The head gives the part count, the generation and a hash, so a load can tell
 * missing, oversized or changed parts from a good text. Most tests reach past the vault into the
 * in-memory keyring they share with it, to plant entries or compare snapshots. The last two run a
 * whole store on such a vault and check what happens when a load or a save is refused.
 */
#include <gtest/gtest.h>

#include "common/crypto/sha256.hpp"
#include "desktop/src/secrets/credential_vault.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/secret/secret.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::secrets {
namespace {

using crypto::sha256_hex;
using platform::secret::MemoryKeyring;

class VaultTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    CredentialVault vault{"svc", keyring};

    // A failed load and an empty vault both give "<nothing>", but the failed load has already
    // failed the test by then. The error is streamed only when the check fails, so it is not asked
    // of a good result.
    std::string loaded() {
        auto text = vault.load();
        EXPECT_TRUE(text) << text.error();
        return text && *text ? **text : "<nothing>";
    }
    std::string load_failure() {
        auto text = vault.load();
        EXPECT_FALSE(text);
        return text ? "<loaded>" : text.error();
    }
};

TEST_F(VaultTest, TextsAreCutIntoPartsOfAtMost2560Bytes) {
    // Sizes on both sides of each cut: 2561 bytes need a second part for one byte, and 40960 is
    // exactly 16 * 2560. An empty text has a head and no parts, yet still loads as a text and not
    // as nothing.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2560, 1}, {2561, 2}, {40960, 16}};
    for (auto [bytes, parts] : cases) {
        const std::string text(bytes, 'x');
        ASSERT_TRUE(vault.save(text)) << bytes;
        auto head = parse_head(keyring->snapshot().at("svc")).value();
        EXPECT_EQ(head.parts, parts) << bytes;
        EXPECT_EQ(head.sha256, sha256_hex(text));
        EXPECT_EQ(loaded(), text) << bytes;
        // Only the head and the parts of the current generation remain.
        EXPECT_EQ(keyring->snapshot().size(), parts + 1) << bytes;
    }
}

TEST_F(VaultTest, TooLargeATextIsRefusedAndChangesNothing) {
    ASSERT_TRUE(vault.save("{\"a\":1}"));
    const auto before = keyring->snapshot();
    // One byte more than 16 full parts. The snapshots must match entirely, so the refusal has to
    // come before any entry is written or removed.
    auto refused = vault.save(std::string(40961, 'x'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "secrets are 40961 bytes, more than the 40960 the vault holds");
    EXPECT_EQ(keyring->snapshot(), before);
}

TEST_F(VaultTest, GenerationsMoveForwardAndOldPartsGo) {
    ASSERT_TRUE(vault.save("one"));
    // Parts are keyed as service#generation.part, and the first save into an empty keyring is
    // generation 1.
    EXPECT_EQ(keyring->snapshot(),
              (std::map<std::string, std::string>{
                  {"svc", "{\"parts\":1,\"gen\":1,\"sha256\":\"" + sha256_hex("one") + "\"}"}, {"svc#1.1", "one"}}));
    ASSERT_TRUE(vault.save("two"));
    auto keys = keyring->snapshot();
    EXPECT_FALSE(keys.contains("svc#1.1"));
    EXPECT_EQ(keys.at("svc#2.1"), "two");

    // The largest 32-bit generation is planted by hand; the next save wraps round to 0 instead of
    // failing.
    keyring->put("svc", "{\"parts\":0,\"gen\":4294967295,\"sha256\":\"" + sha256_hex("") + "\"}");
    ASSERT_TRUE(vault.save("wrap"));
    EXPECT_EQ(keyring->snapshot().at("svc#0.1"), "wrap");
}

TEST_F(VaultTest, PartsMayEndInsideACharacter) {
    // 2559 letters and the byte C3 fill the first part, so A9 opens the second. Cuts go by bytes,
    // and only the joined text has to be whole.
    std::string text(2559, 'a');
    text += "\xC3\xA9\xC3\xA9";  // the first é straddles the cut
    ASSERT_TRUE(vault.save(text));
    EXPECT_EQ(keyring->snapshot().at("svc#1.1").back(), '\xC3');
    EXPECT_EQ(loaded(), text);
}

TEST_F(VaultTest, AFailedSaveKeepsThePreviousGeneration) {
    ASSERT_TRUE(vault.save(std::string(3000, 'p')));
    // 3000 bytes make two parts, so the second save fails after its first part. The old text can
    // load only if the head still names generation 1 and both of its parts are still there.
    keyring->fail_writes_containing("#2.2");
    ASSERT_FALSE(vault.save(std::string(3000, 'n')));
    EXPECT_EQ(loaded(), std::string(3000, 'p'));
}

TEST_F(VaultTest, LoadFailures) {
    EXPECT_EQ(loaded(), "<nothing>");

    keyring->put("svc", "{\"parts\":17,\"gen\":1,\"sha256\":\"\"}");
    EXPECT_EQ(load_failure(), "secrets head names 17 parts, more than 16");

    // The steps from here on build on each other: parts 1 and 3 of generation 7 stay in place
    // while part 2 is missing, then too long, then acceptable in size.
    keyring->put("svc", "{\"parts\":3,\"gen\":7,\"sha256\":\"\"}");
    keyring->put("svc#7.1", "a");
    keyring->put("svc#7.3", "c");
    EXPECT_EQ(load_failure(), "secrets part 2 of 3 (generation 7) is missing");

    keyring->put("svc#7.2", std::string(2561, 'b'));
    EXPECT_EQ(load_failure(), "secrets part 2 is 2561 bytes, more than 2560");

    keyring->put("svc#7.2", "b");
    EXPECT_EQ(load_failure(), "secrets parts do not match their head's hash");

    std::string upper = sha256_hex("abc");
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Field order, spaces, an unknown field and an upper-case hash are all accepted; the parts
    // planted above join to "abc".
    keyring->put("svc", "{ \"sha256\":\"" + upper + "\", \"gen\":7 ,\"parts\":3, \"extra\":[1]}");
    EXPECT_EQ(loaded(), "abc");

    // Only the head goes. The parts of generation 7 are still in the keyring, but without a head
    // they count for nothing.
    ASSERT_TRUE(keyring->remove("svc"));
    EXPECT_EQ(loaded(), "<nothing>");
}

TEST(Head, UnreadableHeads) {
    // In turn: no hash, a repeated field, a negative count, a generation one past 32 bits, a hash
    // that is not a string, text after the object, and no text at all.
    const std::string cases[] = {
        "{\"parts\":1,\"gen\":1}",
        "{\"parts\":1,\"parts\":1,\"gen\":1,\"sha256\":\"\"}",
        "{\"parts\":-1,\"gen\":1,\"sha256\":\"\"}",
        "{\"parts\":1,\"gen\":4294967296,\"sha256\":\"\"}",
        "{\"parts\":1,\"gen\":1,\"sha256\":5}",
        "{\"parts\":1,\"gen\":1,\"sha256\":\"\"} x",
        "",
    };
    for (const auto& text : cases) {
        auto head = parse_head(text);
        ASSERT_FALSE(head) << text;
        EXPECT_TRUE(head.error().starts_with("unreadable secrets head: ")) << head.error();
    }
    EXPECT_EQ(head_text({2, 9, "ab"}), "{\"parts\":2,\"gen\":9,\"sha256\":\"ab\"}");
}

TEST_F(VaultTest, DeleteRemovesHeadAndParts) {
    EXPECT_TRUE(vault.remove());
    ASSERT_TRUE(vault.save(std::string(3000, 'x')));
    // No head names generation 9, so removal, which goes by the head, leaves this entry behind.
    keyring->put("svc#9.1", "orphan");
    ASSERT_TRUE(vault.remove());
    EXPECT_EQ(keyring->snapshot(), (std::map<std::string, std::string>{{"svc#9.1", "orphan"}}));
}

TEST(VaultServiceName, PathBytesThatAreNotTextBecomeReplacementCharacters) {
    EXPECT_EQ(vault_service_name("/home/a/store"), "com.vestrolux.desktop//home/a/store");
    EXPECT_EQ(vault_service_name("/x\xFFy\xC3\xA9"), "com.vestrolux.desktop//x\xEF\xBF\xBDy\xC3\xA9");
}

// The store over a real vault logic and a keyring in memory.
class StoreWithKeyringTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-credential-vault"};
    vx::test::LogCapture logs{temp.path()};
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();

    std::shared_ptr<store::Store> open() {
        auto opened =
            store::open_store(temp.path() / "store", std::make_shared<CredentialVault>("svc", keyring)).value();
        stores.push_back(opened);
        return opened;
    }
    // Runs before the members are destroyed, so the stores close while their folder still exists.
    // A store the test has closed itself is closed here a second time.
    ~StoreWithKeyringTest() override {
        for (auto& s : stores) store::close_store(*s);
    }
    std::vector<std::shared_ptr<store::Store>> stores;
};

TEST_F(StoreWithKeyringTest, ATamperedPartMeansAMemoryOnlyRun) {
    auto first = open();
    ASSERT_TRUE(store::store_apply_values(*first, R"({"vestrolux_drive_token":"tok"})"));
    store::close_store(*first);
    // The part changes but the head keeps the old hash, so the next store to open gets a load
    // failure and goes on without a vault. Its later writes succeed in memory and must not touch
    // this entry.
    keyring->put("svc#1.1", R"({"vestrolux_drive_token":"evil"})");

    auto second = open();
    EXPECT_FALSE(second->has_vault());
    EXPECT_NE(logs.text().find("secrets parts do not match their head's hash"), std::string::npos) << logs.text();
    EXPECT_EQ(store::store_read_keys(*second, std::nullopt).value(), "{}");
    ASSERT_TRUE(store::store_apply_values(*second, R"({"vestrolux_drive_token":"new"})"));
    EXPECT_EQ(keyring->snapshot().at("svc#1.1"), R"({"vestrolux_drive_token":"evil"})");
}

TEST_F(StoreWithKeyringTest, AnOversizedSaveKeepsTheEarlierSignIns) {
    auto store = open();
    ASSERT_TRUE(store::store_apply_values(*store, R"({"vestrolux_drive_token":"tok"})"));
    const std::string huge = "\"" + std::string(41000, 'x') + "\"";
    ASSERT_TRUE(store::store_apply_values(*store, "{\"vestrolux_publish_secrets\":" + huge + "}"));
    EXPECT_NE(logs.text().find("secrets are "), std::string::npos);
    // A second vault on the same keyring shows what was really stored, whatever the store holds in
    // memory.
    CredentialVault reader("svc", keyring);
    EXPECT_EQ(reader.load().value(), R"({"vestrolux_drive_token":"tok"})");
    store::store_remove_keys(*store, {"vestrolux_publish_secrets"});
    EXPECT_EQ(reader.load().value(), R"({"vestrolux_drive_token":"tok"})");
}

}  // namespace
}  // namespace vx::secrets
