// vestrolux-mcp end to end: a real process on its standard streams, and a fake desktop program
// serving the pipe from the same folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "assistant-server/tests/mcp_harness.hpp"

namespace vx::mcp::testing {
namespace {

using nlohmann::json;

std::string result_text(const json& response) { return response["result"]["content"][0]["text"].get<std::string>(); }

// Runs one tool call to its answer; progress messages that come first end up in mcp.notifications.
// _meta is left out unless given, so a plain call carries no progress token at all.
json call(McpProcess& mcp, const std::string& tool, const json& args = json::object(), const json& meta = nullptr) {
    json params{{"name", tool}, {"arguments", args}};
    if (!meta.is_null()) params["_meta"] = meta;
    return mcp.request("tools/call", params, 60000);
}

// nested(2) is "[[]]": balanced at any depth, so a refusal of it is about the depth alone.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

constexpr const char* kCannotRead = "Vestrolux sent an answer this server could not read. (code: failed)";

// GoogleTest makes a new fixture for each test, so each has its own folder, log and fake settings.
// An McpProcess in a test body ends before the folder does.
class ServerTest : public ::testing::Test {
protected:
    InstallFolder folder;
};

TEST_F(ServerTest, HandshakeEchoesKnownRevisionsAndAnswersTheLatestOtherwise) {
    for (std::string revision : {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28", "1999-01-01"}) {
        McpProcess mcp(folder.path() / "vestrolux-mcp");
        json answer = mcp.initialize(revision)["result"];
        EXPECT_EQ(answer["protocolVersion"], revision == "1999-01-01" ? "2026-07-28" : revision);
        EXPECT_EQ(answer["serverInfo"], json::parse(R"({"name":"vestrolux","version":"0.4.0"})"));
        // Logging is offered on the revisions that still define `logging/setLevel`.
        const bool has_set_level = answer["protocolVersion"].get<std::string>() < "2026-07-28";
        // Revisions are ISO dates, so comparing them as text orders them by time: "2025-11-25" is
        // below "2026-07-28" and gets logging, while "2026-07-28" itself does not.
        EXPECT_EQ(answer["capabilities"], has_set_level ? json::parse(R"({"logging":{},"resources":{},"tools":{}})")
                                                        : json::parse(R"({"resources":{},"tools":{}})"))
            << revision;
        // The stored text says "on this Mac"; finding "on this PC" and no "Mac" shows that the
        // swap ran and left nothing behind.
        auto instructions = answer["instructions"].get<std::string>();
        EXPECT_NE(instructions.find("on this PC"), std::string::npos);
        EXPECT_EQ(instructions.find("Mac"), std::string::npos);
        EXPECT_EQ(mcp.request("ping")["result"], json::object());
    }
}

// A client setting a log level gets the answer the revision defines: an empty result for a known
// level, invalid params for any other, and method-not-found where the method no longer exists.
TEST_F(ServerTest, LoggingSetLevelIsAnsweredAsItsRevisionDefines) {
    struct Case {
        std::string revision;
        json params;
        std::optional<int> error;
    };
    // An unknown name, a number and a missing level all give -32602; under 2026-07-28 even a valid
    // level gives -32601.
    const Case cases[] = {
        {"2025-06-18", {{"level", "debug"}}, std::nullopt},
        {"2025-11-25", {{"level", "emergency"}}, std::nullopt},
        {"2024-11-05", {{"level", "warning"}}, std::nullopt},
        {"2025-06-18", {{"level", "banana"}}, -32602},
        {"2025-06-18", {{"level", 3}}, -32602},
        {"2025-06-18", json::object(), -32602},
        {"2026-07-28", {{"level", "debug"}}, -32601},
    };
    // The revision is settled by initialize, so a case needs its own process. The ping at the end
    // shows that a refused level does not end the session.
    for (const auto& c : cases) {
        McpProcess mcp(folder.path() / "vestrolux-mcp");
        mcp.initialize(c.revision);
        auto answer = mcp.request("logging/setLevel", c.params);
        if (c.error) {
            EXPECT_EQ(answer["error"]["code"], *c.error) << c.revision << " " << c.params.dump();
        } else EXPECT_EQ(answer["result"], json::object()) << c.revision << " " << c.params.dump() << answer.dump();
        EXPECT_EQ(mcp.request("ping")["result"], json::object());
    }
}

// Standard input that the event loop cannot watch (a file) is read by a thread of its own, to its
// end, with the same answers as from a pipe.
TEST_F(ServerTest, InputFromAFileIsServedToItsEnd) {
    const auto input = folder.path() / "input.jsonl", output = folder.path() / "output.jsonl";
    // The blank line between the two messages must be passed over without an answer, as the ids
    // below are exactly 1 and 2.
    std::ofstream(input)
        << R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n\n"
        << R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n";
    const std::string command =
        "'" + (folder.path() / "vestrolux-mcp").string() + "' <'" + input.string() + "' >'" + output.string() + "'";
    // system returns once the server has exited, so the output file is complete when it is read.
    // The 0 also shows that the end of input is a normal exit.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream answers(output);
    std::vector<json> ids;
    for (std::string line; std::getline(answers, line);) ids.push_back(json::parse(line)["id"]);
    EXPECT_EQ(ids, (std::vector<json>{1, 2}));
}

TEST_F(ServerTest, AWrongFirstMessageEndsTheSessionWithOneStderrLine) {
    // Each of these fails to open the session with one initialize request: another method, a
    // method that is no text, no id, a batch array, no JSON, and an otherwise proper initialize
    // whose id is nested 100000 deep.
    const std::string lines[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":1,"method":5})",
        R"({"jsonrpc":"2.0","id":1,"method":null})",
        R"({"jsonrpc":"2.0","id":1,"method":["initialize"]})",
        R"({"jsonrpc":"2.0","id":1,"method":{"name":"initialize"}})",
        R"({"jsonrpc":"2.0","method":"initialize"})",
        R"([{"jsonrpc":"2.0","id":1,"method":"initialize"}])",
        "not json",
        R"({"jsonrpc":"2.0","id":)" + nested(100000) + R"(,"method":"initialize"})",
    };
    for (const auto& line : lines) {
        McpProcess mcp(folder.path() / "vestrolux-mcp");
        mcp.send_raw(line + "\n");
        EXPECT_TRUE(mcp.next(5000).is_null()) << line;
        // This returns when the server closes stderr, so a server that stayed up would hang the
        // test here.
        auto error = mcp.read_all_stderr();
        EXPECT_EQ(error.rfind("vestrolux-mcp: ", 0), 0u) << line << ": " << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << line;
        EXPECT_EQ(mcp.wait_exit(), 0) << line;
    }
}

TEST_F(ServerTest, DiscoveryAnswersTheRevisionsAndTheServerBeforeOrAfterInitialize) {
    const json revisions = json::array({"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"});
    const json server = json::parse(R"({"name":"vestrolux","version":"0.4.0"})");
    // Discovery is accepted as the first message, where tools/list would end the session.
    for (bool initialized : {false, true}) {
        McpProcess mcp(folder.path() / "vestrolux-mcp");
        if (initialized) mcp.initialize();
        auto answer = mcp.request("server/discover")["result"];
        EXPECT_EQ(answer["supportedVersions"], revisions) << answer.dump();
        EXPECT_EQ(answer["serverInfo"], server);
        EXPECT_EQ(answer["_meta"]["io.modelcontextprotocol/serverInfo"], server);
        // No logging here, even in the session that settled on 2025-06-18, whose initialize answer
        // offers it.
        EXPECT_EQ(answer["capabilities"], json::parse(R"({"resources":{},"tools":{}})"));
        EXPECT_NE(answer["instructions"].get<std::string>().find("on this PC"), std::string::npos);
        // Discovery must not use up the handshake: initialize still works after it and settles on
        // the harness's default revision.
        if (!initialized) {
            EXPECT_EQ(mcp.initialize()["result"]["protocolVersion"], "2025-06-18");
        }
    }
}

TEST_F(ServerTest, OverLongOrDeeplyNestedLinesAreParseErrorsAndTheSessionGoesOn) {
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    // 9 << 20 makes 9437184 bytes of padding. In the last line a reader that stopped at the NUL
    // would see a valid ping, so the byte is added as a char, which keeps it and the junk inside
    // the string.
    const std::string lines[] = {
        R"({"jsonrpc":"2.0","id":99,"method":"ping","params":{"pad":")" + std::string(9 << 20, 'a') + "\"}}",
        R"({"jsonrpc":"2.0","id":)" + nested(100000) + R"(,"method":"ping"})",
        std::string(R"({"jsonrpc":"2.0","id":99,"method":"ping"})") + '\0' + "junk",
    };
    for (const auto& line : lines) {
        mcp.send_raw(line + "\n");
        auto refused = mcp.next();
        EXPECT_EQ(refused["error"]["code"], -32700) << refused.dump();
        // The id is null although two of the lines carry 99: a line that did not parse has no id
        // to answer.
        EXPECT_TRUE(refused["id"].is_null());
        EXPECT_EQ(mcp.request("ping")["result"], json::object());
    }
}

TEST_F(ServerTest, ARequestWhoseMethodIsNoTextIsInvalid) {
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    for (json method : {json(5), json(nullptr), json::array({"ping"})}) {
        // As a first message this would end the session; after initialize it is answered with
        // -32600 and its own id. It is sent by hand, since request takes the method as a string.
        mcp.send({{"jsonrpc", "2.0"}, {"id", 41}, {"method", method}});
        auto answer = mcp.next(5000);
        EXPECT_EQ(answer["id"], 41) << method.dump();
        EXPECT_EQ(answer["error"]["code"], -32600) << method.dump();
    }
    mcp.send({{"jsonrpc", "2.0"}, {"id", 42}, {"result", json::object()}});  // an answer to nothing we asked
    EXPECT_EQ(mcp.request("ping")["result"], json::object());
}

TEST_F(ServerTest, InputClosedBeforeInitializeGivesOneStderrLine) {
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    // End of input before the handshake ends like a wrong first message: nothing on stdout, one
    // line on stderr, exit code 0.
    mcp.close_input();
    EXPECT_TRUE(mcp.next(5000).is_null());
    auto error = mcp.read_all_stderr();
    EXPECT_EQ(error.rfind("vestrolux-mcp: ", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
    EXPECT_EQ(mcp.wait_exit(), 0);
}

TEST_F(ServerTest, ListsToolsAndTheGuide) {
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    auto tools = mcp.request("tools/list")["result"]["tools"];
    ASSERT_EQ(tools.size(), 41u);
    EXPECT_EQ(tools[0]["name"], "vestrolux_status");
    EXPECT_EQ(tools[40]["name"], "set_teleprompter");
    EXPECT_EQ(
        tools[0]["annotations"],
        json::parse(R"({"readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})"));
    EXPECT_EQ(folder.count_log("start"), 0) << "listing never starts the desktop program";

    // Written once and reused: the line is still exactly what writing the whole answer gives.
    for (json id : {json(7), json("list-\u00e9\"2"), json(-1.5)}) {
        // The ids are a number, a text with a non-ASCII letter and a quote to escape, and a
        // negative fraction. The line is read with next_line because next would parse it and lose
        // the exact bytes.
        mcp.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/list"}});
        std::string line = mcp.next_line();
        auto parsed = json::parse(line);
        EXPECT_EQ(parsed["id"], id);
        EXPECT_EQ(parsed["result"]["tools"], tools);
        // dump writes sorted keys without spaces, so equal text means the line has that exact
        // form, the escapes in the id included.
        EXPECT_EQ(line, parsed.dump());
    }

    auto listed = mcp.request("resources/list")["result"]["resources"];
    ASSERT_EQ(listed.size(), 1u);
    auto read = mcp.request("resources/read", {{"uri", "vestrolux://guide"}})["result"]["contents"][0];
    // The size counts bytes of UTF-8, not characters, as std::string::size does.
    EXPECT_EQ(listed[0]["size"], read["text"].get<std::string>().size());
    EXPECT_EQ(read["text"].get<std::string>().rfind("# Vestrolux for assistants", 0), 0u);
    // The URI has to match exactly: a slash at the end or a capital V makes it an unknown
    // resource.
    for (auto uri : {"vestrolux://guide/", "Vestrolux://guide"})
        EXPECT_EQ(mcp.request("resources/read", {{"uri", uri}})["error"]["code"], -32002);
    // Tool names are case-sensitive too, and an unknown one is a JSON-RPC error, not a result with
    // isError.
    EXPECT_EQ(call(mcp, "Vestrolux_status")["error"]["code"], -32602);
}

TEST_F(ServerTest, CallsAreShapedAndCarryProgressAndSortedArguments) {
    // The fake puts the job's id in place of $ID and sends these lines in order: two progress
    // lines, then the result that ends the call.
    folder.configure(
        {{"replies",
          {R"({"id":"$ID","progress":"one"})" "\n", R"({"id":"$ID","progress":"two"})" "\n",
           R"({"id":"$ID","image":"QUJD","result":{"kind":"recording","id":"r1","secret":"dropped"}})" "\n"}}});
    folder.start_fake();
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    auto response =
        call(mcp, "open_item", json::parse(R"({"z":1,"id":"r1","a":{"y":2,"b":3}})"), {{"progressToken", "tok"}});
    auto result = response["result"];
    EXPECT_EQ(result["isError"], false);
    // The result is cut down to kind and id, so secret is not passed on. The image stays out of
    // the structured part and comes as the second content block.
    EXPECT_EQ(result["structuredContent"], json::parse(R"({"id":"r1","kind":"recording"})"));
    ASSERT_EQ(result["content"].size(), 2u);
    EXPECT_EQ(result["content"][1]["data"], "QUJD");

    // The number counts the progress lines, 1.0 then 2.0; the fake itself sends just the texts.
    ASSERT_EQ(mcp.notifications.size(), 2u);
    EXPECT_EQ(mcp.notifications[0]["method"], "notifications/progress");
    EXPECT_EQ(mcp.notifications[0]["params"], json::parse(R"({"progressToken":"tok","progress":1.0,"message":"one"})"));
    EXPECT_EQ(mcp.notifications[1]["params"]["progress"], 2.0);

    auto log = folder.log();
    auto job = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("job ", 0) == 0; });
    ASSERT_NE(job, log.end());
    // next_id is raised after use, so next_id - 1 is this call's id: initialize took 1 and the
    // call 2, which reaches the pipe as the text "2". Keys are in order at both levels: a, id, z
    // outside and b, y inside.
    EXPECT_EQ(*job, R"(job {"id":")" + std::to_string(mcp.next_id - 1) +
                        R"(","tool":"open_item","args":{"a":{"b":3,"y":2},"id":"r1","z":1}})");
    auto hello = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("hello ", 0) == 0; });
    ASSERT_NE(hello, log.end());
    EXPECT_NE(hello->find(R"("client":"harness","session":")"), std::string::npos) << *hello;
    // The request goes out with the hello, not a round trip later.
    EXPECT_EQ(folder.count_log("request-with-hello"), 1);

    // Without a token the same exchange sends no notification; presence stays one connection.
    mcp.notifications.clear();
    EXPECT_EQ(call(mcp, "open_item", {{"id", "r1"}})["result"]["isError"], false);
    EXPECT_TRUE(mcp.notifications.empty());
    // Both calls came from the same client, so the watch connection opened first is kept.
    EXPECT_EQ(folder.count_log("watch-open"), 1);
}

// A request line is written at once when the socket takes it; a longer one than its buffer holds is
// finished as the desktop program reads, and arrives whole.
TEST_F(ServerTest, ARequestLongerThanTheSocketBufferArrivesWhole) {
    folder.configure({{"replies", {R"({"id":"$ID","result":{"discarded":true}})" "\n"}}});
    folder.start_fake();
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    // The fake takes its input byte by byte, so the server has to keep the unsent rest of these
    // 400000 letters and go on as room appears.
    const std::string note(400'000, 'n');
    auto result = call(mcp, "discard_recording", {{"id", "r"}, {"note", note}})["result"];
    EXPECT_EQ(result["isError"], false) << result.dump();
    auto log = folder.log();
    auto job = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("job ", 0) == 0; });
    ASSERT_NE(job, log.end());
    EXPECT_EQ(*job, R"(job {"id":")" + std::to_string(mcp.next_id - 1) +
                        R"(","tool":"discard_recording","args":{"id":"r","note":")" + note + R"("}})");
}

TEST_F(ServerTest, OnlyStringAndSigned64BitTokensGetProgress) {
    folder.configure(
        {{"replies", {R"({"id":"$ID","progress":"one"})" "\n", R"({"id":"$ID","result":{"state":"paused"}})" "\n"}}});
    folder.start_fake();
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    struct Case {
        json token;
        bool progress;
    };
    // 9223372036854775807 and -9223372036854775808 are the ends of the signed 64-bit range, and
    // 9223372036854775808 is one past it. They are parsed from text because C++ has no single
    // literal for the lowest value.
    const Case cases[] = {
        {"tok", true},
        {7, true},
        {-7, true},
        {json::parse("9223372036854775807"), true},
        {json::parse("-9223372036854775808"), true},
        {json::parse("9223372036854775808"), false},
        {json::parse("18446744073709551615"), false},
        {1.5, false},
        {true, false},
        {nullptr, false},
        {json::object(), false},
    };
    for (const auto& c : cases) {
        mcp.notifications.clear();
        auto response = call(mcp, "pause_recording", {{"id", "x"}}, {{"progressToken", c.token}});
        // A token that is not accepted does not fail the call; it just runs without progress.
        EXPECT_EQ(response["result"]["isError"], false) << c.token.dump();
        ASSERT_EQ(mcp.notifications.size(), c.progress ? 1u : 0u) << c.token.dump();
        if (c.progress) {
            EXPECT_EQ(mcp.notifications[0]["params"]["progressToken"], c.token);
        }
    }
}

TEST_F(ServerTest, FailuresAndUnreadableAnswersBecomeErrorResults) {
    folder.start_fake();
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    // replies is what the fake sends after the job, an empty hello_reply stands for its normal
    // one, and text is the exact sentence the caller must get.
    struct Case {
        std::vector<std::string> replies;
        std::string hello_reply;
        std::string text;
    };
    // A known code with a blank message gets the server's own sentence; a message with text is
    // kept, and an unknown code such as "Busy" becomes failed. Unreadable are a foreign id, a
    // result that is no object, progress beside a result or error, two values in one line, a line
    // cut off before its end, and one byte over 1048576. With no replies the fake closes after the
    // job, and an error in the hello counts even when ok is true.
    const std::vector<Case> cases = {
        {{R"({"error":{"code":"busy","message":"  "},"id":"$ID"})" "\n"},
         "",
         "Vestrolux is busy with another capture. Try again when it has finished. (code: busy)"},
        {{R"({"error":{"code":"Busy","message":"Not now."},"id":"$ID"})" "\n"}, "", "Not now. (code: failed)"},
        {{R"({"id":"other","result":{}})" "\n"}, "", kCannotRead},
        {{R"({"id":"$ID","result":[]})" "\n"}, "", kCannotRead},
        {{R"({"id":"$ID","progress":"p","result":{}})" "\n"}, "", kCannotRead},
        {{R"({"id":"$ID","error":{"code":"busy"},"progress":"p"})" "\n"}, "", kCannotRead},
        {{R"({"id":"$ID","result":{}} {"id":"$ID"})" "\n"}, "", kCannotRead},
        {{R"({"id":"$ID","result":{})"}, "", kCannotRead},
        {{"not json\n"}, "", kCannotRead},
        {{"@pad:1048577"}, "", kCannotRead},
        {{R"({"id":"$ID","image":")" + std::string(546137, 'A') + R"(","result":{}})" "\n"}, "", kCannotRead},
        {{},
         "",
         "Vestrolux stopped answering. If AI Assistants was turned off, ask the person to turn it on in Settings \u2192 AI " "Assistants; otherwise open Vestrolux and try again. (code: failed)"},
        {{},
         R"({"v":2,"ok":true})" "\n",
         "Vestrolux was updated. Restart this assistant's connection to Vestrolux (or the assistant) and try again. (code: failed)"},
        {{}, R"({"v":3,"ok":false})" "\n", "Vestrolux could not do that. (code: failed)"},
        {{},
         R"({"v":3,"ok":true,"error":{"code":"consent","message":""}})" "\n",
         "The person did not allow this assistant to use Vestrolux. (code: consent)"},
    };
    for (const auto& c : cases) {
        json settings{{"replies", c.replies}};
        if (!c.hello_reply.empty()) settings["hello_reply"] = c.hello_reply;
        // The fake reads fake.json anew for each connection and a call opens its own, so one fake
        // and one session serve all cases.
        folder.configure(settings);
        auto result = call(mcp, "pause_recording", {{"id", "x"}})["result"];
        EXPECT_EQ(result["isError"], true) << c.text;
        EXPECT_EQ(result_text({{"result", result}}), c.text);
        EXPECT_FALSE(result.contains("structuredContent"));
    }
    // A line of exactly the limit is read; an empty result object is an answer.
    folder.configure({{"replies", {"@pad:1048576"}}});
    EXPECT_EQ(call(mcp, "pause_recording", {{"id", "x"}})["result"]["isError"], true)
        << "read, then refused by the schema";
    // After all these failures a good answer still gets through in the same session.
    folder.configure({{"replies", {R"({"id":"$ID","result":{"state":"paused"}})" "\n"}}});
    EXPECT_EQ(call(mcp, "pause_recording", {{"id", "x"}})["result"]["structuredContent"],
              json::parse(R"({"state":"paused"})"));
}

TEST_F(ServerTest, LongOrEmptyRequestIdsStillReachThePipe) {
    folder.configure({{"replies", {R"({"id":"$ID","result":{"state":"paused"}})" "\n"}}});
    folder.start_fake();
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    // The fake answers with whatever id the job line carried, so the pipe may use another id than
    // the client's. The client must get its own back, be it 200 letters or none.
    for (json id : {json(std::string(200, 'i')), json("")}) {
        mcp.send({{"jsonrpc", "2.0"},
                  {"id", id},
                  {"method", "tools/call"},
                  {"params", {{"name", "pause_recording"}, {"arguments", {{"id", "x"}}}}}});
        auto response = mcp.next();
        EXPECT_EQ(response["id"], id);
        EXPECT_EQ(response["result"]["isError"], false) << response.dump();
    }
}

TEST_F(ServerTest, OffMarkerAnswersOffWithoutStarting) {
    // This has to come before the start, as the fake reads mode once: with "off" it listens under
    // the marker's name instead of the pipe's.
    folder.configure({{"mode", "off"}});
    folder.start_fake();
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    auto result = call(mcp, "vestrolux_status")["result"];
    EXPECT_EQ(
        result_text({{"result", result}}),
        "AI Assistants is turned off in Vestrolux. Ask the person to turn it on in Vestrolux \u2192 Settings \u2192 AI Assistants. (code: off)");
    // The one start is the test's own; a second would be the server's.
    EXPECT_EQ(folder.count_log("start"), 1);
}

TEST_F(ServerTest, StartsTheDesktopProgramOnceWhenItIsNotRunning) {
    // There is no start_fake here: the server has to launch the program beside it and keep trying
    // through the 700 ms in which nothing listens yet.
    folder.configure({{"start_delay_ms", 700}, {"replies", {R"({"id":"$ID","result":{"discarded":true}})" "\n"}}});
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    auto result = call(mcp, "discard_recording", {{"id", "r"}})["result"];
    EXPECT_EQ(result["structuredContent"], json::parse(R"({"discarded":true})")) << result.dump();
    auto log = folder.log();
    EXPECT_EQ(folder.count_log("start"), 1);
    // The fake logs its arguments, so this line shows the server's launch; start_fake would have
    // left "start --test".
    EXPECT_EQ(log.front(), "start --background");
}

TEST_F(ServerTest, DesktopThatNeverComesUpCouldNotBeStarted) {
    // The fake logs its start and then pauses for good without listening, so the server has to
    // give up by itself, and without launching a second copy.
    folder.configure({{"comes_up", false}});
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    auto result = call(mcp, "vestrolux_status")["result"];
    EXPECT_EQ(result_text({{"result", result}}),
              "Vestrolux could not be started. Ask the person to open Vestrolux. (code: failed)");
    EXPECT_EQ(folder.count_log("start"), 1);
}

TEST_F(ServerTest, CancellationClosesThePipeConnection) {
    // The result is due after 20 seconds, which leaves time to cancel; the fake watches the
    // connection during that pause and logs job-closed when it ends.
    folder.configure({{"replies", {"@sleep:20000", R"({"id":"$ID","result":{"discarded":true}})" "\n"}}});
    folder.start_fake();
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    // Sent by hand with an id taken as request would take it, because request would block on the
    // very answer that is to be cancelled.
    int id = mcp.next_id++;
    mcp.send({{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "tools/call"},
              {"params", {{"name", "discard_recording"}, {"arguments", {{"id", "r"}}}}}});
    // Cancel once the job has reached the fake; earlier there might be no pipe connection to
    // close.
    ASSERT_TRUE(folder.wait_log("job ", 1));
    mcp.send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}});
    auto response = mcp.next();
    EXPECT_EQ(result_text(response), "Vestrolux request cancelled. (code: failed)");
    EXPECT_TRUE(folder.wait_log("job-closed", 1, 5000));
}

TEST_F(ServerTest, PresenceFollowsTheClientsIdentity) {
    folder.start_fake();
    McpProcess mcp(folder.path() / "vestrolux-mcp");
    mcp.initialize();
    mcp.request("tools/list");
    mcp.request("tools/list");
    EXPECT_EQ(folder.count_log("watch-open"), 1);
    // The same name with another title and version counts as another client, so a new watch
    // connection opens and the old one closes.
    json other{{"io.modelcontextprotocol/clientInfo", {{"name", "harness"}, {"title", "Other"}, {"version", "2"}}}};
    mcp.request("tools/list", {{"_meta", other}});
    EXPECT_EQ(folder.count_log("watch-open"), 2);
    EXPECT_TRUE(folder.wait_log("watch-closed", 1, 5000));
    // Listing tools sends no job to the desktop, so the log still ends with a watch line.
    EXPECT_EQ(folder.log().back().rfind("watch", 0), 0u);
}

}  // namespace
}  // namespace vx::mcp::testing
