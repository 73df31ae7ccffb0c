/*
 * Checks how the name an assistant gives becomes an id, a title and a kind, how names are made fit
 * to show, how the list of allowed clients is read and written, and how refused sessions are
 * remembered. The functions are called directly, without a bridge. The one stateful object,
 * ConsentState, is built inside its test, so nothing carries over between tests.
 */
#include "desktop/src/ai_bridge/consent/identity.hpp"

#include "common/text/text.hpp"
#include "desktop/src/ai_bridge/consent/authorize.hpp"

#include <gtest/gtest.h>

namespace vx::ai_bridge {
namespace {

using nlohmann::json;

TEST(IdentifyAssistant, KnownNamesAliasesAndOtherNames) {
    struct Case {
        std::string name;
        AssistantIdentity expected;
    };
    // The expected values are id, title and kind. Some known names still match when more text
    // follows, others only as a whole: a "-preview" ending is accepted, while a "-beta" ending
    // leaves its row as other. For an unknown name the id is lowercased with a dash for each
    // space, so "My  Tool" gives "my--tool", while the title keeps its spelling. Sixty letters are
    // cut to 40 in both.
    const Case cases[] = {
        {"Claude Code", {"claude-code", "Claude Code", "claude_code"}},
        {"claude_code", {"claude-code", "Claude Code", "claude_code"}},
        {"CLAUDE-CODE 1.2", {"claude-code", "Claude Code", "claude_code"}},
        {"claude-code-preview", {"claude-code", "Claude Code", "claude_code"}},
        {"Claude Desktop", {"claude-ai", "Claude Desktop", "claude_desktop"}},
        {"claude-ai-beta", {"claude-ai-beta", "claude-ai-beta", "other"}},
        {"codex", {"codex-mcp-client", "Codex", "codex"}},
        {"Codex MCP Client", {"codex-mcp-client", "Codex", "codex"}},
        {"codex-cli", {"codex-cli", "codex-cli", "other"}},
        {"Visual Studio Code", {"vscode", "VS Code", "vscode"}},
        {"visual-studio-code-insiders", {"visual-studio-code-insiders", "visual-studio-code-insiders", "other"}},
        {"vscode-insiders", {"vscode", "VS Code", "vscode"}},
        {"zed-preview", {"zed", "Zed", "zed"}},
        {"RubyMine 2024.1", {"jetbrains", "JetBrains IDE", "jetbrains"}},
        {"PyCharm Community", {"jetbrains", "JetBrains IDE", "jetbrains"}},
        {"clinex", {"cline", "Cline", "cline"}},
        {"My  Tool", {"my--tool", "My  Tool", "other"}},
        {"", {"unknown", "Unknown assistant", "other"}},
        {"\t\r\n", {"unknown", "Unknown assistant", "other"}},
        {"vx\xE2\x80\xAE" "-e2e\x07", {"vx-e2e", "vx-e2e", "other"}},
        {std::string(60, 'a'), {std::string(40, 'a'), std::string(40, 'a'), "other"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(identify_assistant(row.name), row.expected);
    }
}

// Names from outside reach a dialog: whatever bytes come in, valid UTF-8 goes out.
TEST(ShownNames, MalformedBytesShowAsReplacementCharacters) {
    struct Case {
        std::string name;
        std::string item;      // as the trash question shows it
        std::string assistant; // as the assistant's title
    };
    // Each byte that fits no valid sequence gives its own mark, so the two bytes cut off at the
    // end give two. The letter after a broken lead byte is kept. The literal is split before "d"
    // because a hex escape would take that letter as a digit.
    const Case cases[] = {
        {"ok \xC3\xA9", "ok \xC3\xA9", "ok \xC3\xA9"},
        {"a\xE2\x41", "a\uFFFDA", "a\uFFFDA"},                      // a lead byte without its continuation
        {"cut\xE2\x82", "cut\uFFFD\uFFFD", "cut\uFFFD\uFFFD"},   // cut off at the end
        {"x\xC0\xAFy", "x\uFFFD\uFFFDy", "x\uFFFD\uFFFDy"},      // an overlong "/"
        {"s\xED\xA0\x80", "s\uFFFD\uFFFD\uFFFD", "s\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"c\xC2\x85\x07" "d\x7F", "cd", "cd"},                  // C1, C0 and DEL controls are left out
        {"r\u202Eev", "r\u202Eev", "rev"},                          // only a name loses bidirectional controls
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(clean_item_name(row.name), row.item);
        EXPECT_EQ(identify_assistant(row.name).title, row.assistant);
        EXPECT_TRUE(text::is_utf8(clean_item_name(row.name)));
    }
    EXPECT_EQ(clean_item_name(std::string(100, '\xFF')).size(), 80u * 3);  // 80 characters, each U+FFFD
}

// Too many entries shorten the list to its first 32, c0 to c31, but one malformed entry empties
// it.
TEST(AllowedClients, StoredListsLoadWholeOrNotAtAll) {
    json forty = json::array();
    for (int i = 0; i < 40; ++i) forty.push_back({{"id", "c" + std::to_string(i)}, {"name", "C"}});
    auto loaded = read_allowed_clients(forty);
    ASSERT_EQ(loaded.size(), 32u);
    EXPECT_EQ(loaded.front().id, "c0");
    EXPECT_EQ(loaded.back().id, "c31");
    // An entry may be an id and name pair or an object, and unknown members of an object are
    // ignored.
    EXPECT_EQ(read_allowed_clients(json::parse(R"([["zed","Zed"],{"id":"cursor","name":"Cursor","x":1}])")),
              (std::vector<Client>{{"zed", "Zed"}, {"cursor", "Cursor"}}));
    EXPECT_TRUE(read_allowed_clients(json::parse(R"([{"id":"zed","name":"Zed"},{"id":"cursor"}])")).empty());
    EXPECT_TRUE(read_allowed_clients(json::parse(R"({"id":"zed","name":"Zed"})")).empty());
    EXPECT_TRUE(read_allowed_clients(json("zed")).empty());
}

TEST(AllowedClients, TheBatchKeepsMemberOrderAndRefusesAnOversizedList) {
    EXPECT_EQ(*allowed_clients_batch({{"zed", "Zed"}}), R"({"vestrolux_ai_clients":[{"id":"zed","name":"Zed"}]})");
    // The ids and names alone come to 200 * 200 = 40,000 characters.
    std::vector<Client> huge(200, Client{std::string(100, 'x'), std::string(100, 'y')});
    EXPECT_FALSE(allowed_clients_batch(huge));
}

TEST(RefusedSessions, SessionsWithoutAnIdShareOneKeyAndAFullSetRefusesEveryone) {
    ConsentState consent({});
    // Neither client has a session id. The table above turns "zed-preview" into the id zed, so the
    // refusal stored for zed under "legacy" covers it too.
    wire::ClientInfo legacy{"Zed", std::nullopt, {}, {}};
    wire::ClientInfo other_legacy{"zed-preview", std::nullopt, {}, {}};
    EXPECT_FALSE(consent.is_session_refused(legacy));
    consent.refuse("zed", "legacy");
    EXPECT_TRUE(consent.is_session_refused(other_legacy));
    EXPECT_FALSE(consent.is_session_refused(wire::ClientInfo{"Zed", std::string("s1"), {}, {}}));
    // A new session id each round, as a repeated one might not raise the count and the loop would
    // not end.
    for (int i = 0; consent.refused_count() < kMaxRefusedSessions; ++i) consent.refuse("c", std::to_string(i));
    // A full set cannot store another refusal, so from here on even a client never seen counts as
    // refused.
    EXPECT_FALSE(consent.refuse("d", "new"));
    EXPECT_TRUE(consent.is_session_refused(wire::ClientInfo{"never seen", std::string("s9"), {}, {}}));
}

}  // namespace
}  // namespace vx::ai_bridge
