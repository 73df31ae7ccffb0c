/*
 * Pins the observable behaviour of the assistant server's pure parts: fitting an answer to a
 * schema, shaping it into a tool result, wording, the tool list, splitting input into lines and
 * encoding requests. Most tests feed literal values and compare exact output, so a changed word or
 * byte fails here. Shaping looks its tools up in the shared catalogue, and the tool list tests
 * build the whole list, so an edit to a tool can fail several tests. ASSERT guards come before a
 * result is dereferenced or indexed, EXPECT where the test can go on.
 */
#include <gtest/gtest.h>

#include "assistant-server/src/client.hpp"
#include "assistant-server/src/input_lines.hpp"
#include "assistant-server/src/shape.hpp"
#include "assistant-server/src/wording.hpp"
#include "common/catalogue/catalogue.hpp"

namespace vx::mcp {
namespace {

using nlohmann::json;

// Undeclared members are dropped, while a missing required member or a wrong type refuses the
// whole value. A required name with no declared property is not enforced: `x` is simply dropped,
// giving `{}`. An optional object may be absent, but once present its own required members count,
// so `{}` fits and `{"o":{}}` does not. With `anyOf`, an object passes over the boolean branch and
// is trimmed by the object branch. The enum refuses an unlisted string, yet the integer 2 passes
// `[1]`.
TEST(ConformToSchema, FitsTheAnswerToTheSchema) {
    struct Case {
        const char* schema;
        const char* value;
        const char* expected;
    };  // expected null: refused
    const Case cases[] = {
        {R"({"type":"object","properties":{"a":{"type":"integer"}},"required":["a"]})", R"({"a":1,"b":2})",
         R"({"a":1})"},
        {R"({"type":"object","properties":{"a":{"type":"integer"}},"required":["a"]})", R"({"b":2})", nullptr},
        {R"({"type":"object","properties":{"a":{"type":"integer"}}})", R"({"a":1.5})", nullptr},
        {R"({"type":"object","properties":{"a":{"type":"integer"}}})", R"({"a":2.0})", nullptr},
        {R"({"type":"object","properties":{"a":{"type":"number"}}})", R"({"a":1e3})", R"({"a":1000.0})"},
        {R"({"type":"object","properties":{"a":{"type":"integer"}}})", R"({"a":-3})", R"({"a":-3})"},
        {R"({"type":"object","properties":{"a":{"type":"string"}}})", R"({"a":null})", nullptr},
        {R"({"type":"object","properties":{},"required":["x"]})", R"({"x":1})", R"({})"},
        {R"({"type":"array"})", "[]", "[]"},
        {R"({"type":"array"})", "[1]", nullptr},
        {R"({"anyOf":[{"type":"boolean"},{"type":"object","properties":{}}]})", "false", "false"},
        {R"({"anyOf":[{"type":"boolean"},{"type":"object","properties":{}}]})", R"({"x":1})", "{}"},
        {R"({"type":"string","enum":["a"]})", R"("b")", nullptr},
        {R"({"type":"integer","enum":[1]})", "2", "2"},
        {R"({"type":"null"})", "null", nullptr},
        {R"({"type":"object","properties":{"o":{"type":"object","properties":{"r":{"type":"string"}},"required":["r"]}}})",
         R"({})", "{}"},
        {R"({"type":"object","properties":{"o":{"type":"object","properties":{"r":{"type":"string"}},"required":["r"]}}})",
         R"({"o":{}})", nullptr},
    };
    for (const auto& c : cases) {
        // Both texts are parsed, so number types come from their spelling: `2.0` is a
        // floating-point value and is refused as an integer, and `1e3` equals `1000.0`.
        auto fitted = conform_to_schema(json::parse(c.schema), json::parse(c.value));
        if (!c.expected) {
            // The schema and value are printed because the table's rows have no names.
            EXPECT_FALSE(fitted) << c.schema << " / " << c.value;
            continue;
        }
        ASSERT_TRUE(fitted) << c.schema << " / " << c.value;
        EXPECT_EQ(*fitted, json::parse(c.expected)) << c.schema << " / " << c.value;
    }
    // 2^64 is one above the largest unsigned 64-bit integer, so the parser stores it as floating
    // point and the integer type refuses it.
    EXPECT_FALSE(conform_to_schema(json::parse(R"({"type":"integer"})"), json::parse("18446744073709551616")));
}

TEST(Shaping, BuildsTheToolResult) {
    const auto& status = *catalogue::find_tool("open_item");
    // The second member of the answer is the optional Base64 image; here there is none, so the
    // content holds the text entry alone.
    auto shaped = shape_answer(status, {json::parse(R"({"id":"a","kind":"recording","extra":1})"), std::nullopt});
    EXPECT_EQ(shaped["isError"], false);
    EXPECT_EQ(shaped["structuredContent"], json::parse(R"({"id":"a","kind":"recording"})"));
    ASSERT_EQ(shaped["content"].size(), 1u);
    // The text entry is the fitted object in compact form, so `extra` is missing here as well as
    // in `structuredContent`.
    EXPECT_EQ(shaped["content"][0]["text"], R"({"id":"a","kind":"recording"})");

    // The image string is passed through as it is and comes second, after the text.
    auto with_image = shape_answer(status, {json::parse(R"({"id":"a","kind":"screenshot"})"), std::string("AAAA")});
    ASSERT_EQ(with_image["content"].size(), 2u);
    EXPECT_EQ(with_image["content"][1], json::parse(R"({"type":"image","data":"AAAA","mimeType":"image/jpeg"})"));

    // `video` does not fit the tool's schema. The whole answer becomes an error: the image is
    // dropped too, and no structured content is left for a client to read.
    auto refused = shape_answer(status, {json::parse(R"({"id":"a","kind":"video"})"), std::string("AAAA")});
    EXPECT_EQ(refused["isError"], true);
    EXPECT_FALSE(refused.contains("structuredContent"));
    ASSERT_EQ(refused["content"].size(), 1u);
    EXPECT_TRUE(refused["content"][0]["text"].get<std::string>().ends_with(
        "different versions. Ask the person to restart this assistant so it reconnects to the Vestrolux they have now. (code: failed)"));
}

// Since shaping drops undeclared members silently, comparing with the full page catches a member
// that the catalogue's schema lacks.
TEST(Shaping, TheStatusKeepsEveryMemberTheWorkerPageSends) {
    // The worker page's answer as it sends it; one without the optional `microphone` still fits.
    const auto page = json::parse(
        R"({"version":"1.0.0","enabled":true,"screenRecording":true,)" R"("microphone":false,"problems":[],"follow_system_accent":true,)" R"("include_own_windows":false})");
    const auto& status = *catalogue::find_tool("vestrolux_status");
    EXPECT_EQ(shape_answer(status, {page, std::nullopt})["structuredContent"], page);
    auto without = page;
    without.erase("microphone");
    EXPECT_EQ(shape_answer(status, {without, std::nullopt})["structuredContent"], without);
}

// A message of nothing but spaces counts as blank and gets the default text of its code. Other
// messages keep their own spaces, so `" two words "` ends with two spaces before the code: its own
// and the separator.
TEST(Shaping, FailureTextsUseTheDefaultOnlyForBlankMessages) {
    auto text = [](const Failure& f) { return failure_result(f)["content"][0]["text"].get<std::string>(); };
    EXPECT_EQ(text({FailureCode::busy, "  "}),
              "Vestrolux is busy with another capture. Try again when it has finished. (code: busy)");
    EXPECT_EQ(text({FailureCode::busy, " two words "}), " two words  (code: busy)");
    EXPECT_EQ(text({FailureCode::failed, "Vestrolux request cancelled."}),
              "Vestrolux request cancelled. (code: failed)");
}

TEST(Wording, SwapsMacWordsInOrder) {
    // The two words go as one phrase; swapping only `Trash` would leave `macOS` in the sentence.
    EXPECT_EQ(swap_platform_words("Move it to the macOS Trash."), "Move it to the Recycle Bin.");
    EXPECT_EQ(swap_platform_words("Show in Finder on this Mac"), "Show in File Explorer on this PC");
    // Each key symbol brings its own plus sign, so a run of them joins up correctly before the
    // letter.
    EXPECT_EQ(swap_platform_words("\u2318\u21e7Z then \u2318Z"), "Ctrl+Shift+Z then Ctrl+Z");
    EXPECT_EQ(swap_platform_words("nothing here"), "nothing here");
    EXPECT_EQ(instructions().find("Mac"), std::string::npos);
    // The guide keeps the Mac name with the Windows one in brackets, unlike the instructions,
    // which must not contain `Mac` at all.
    EXPECT_NE(std::string(guide()).find("Finder (File Explorer)"), std::string::npos);
}

TEST(ToolList, CarriesTheHintsOfEachTool) {
    auto tools = build_tool_list();
    ASSERT_TRUE(tools);
    // This also guards the fixed positions 10 and 13 read below, which depend on the order of the
    // list.
    ASSERT_EQ(tools->size(), 41u);
    // name: readOnly, destructive, idempotent, openWorld
    const std::map<std::string, std::array<bool, 4>> expected{
        {"vestrolux_status", {true, false, true, false}},   {"publish_recording", {false, false, false, true}},
        {"open_item", {false, false, true, false}},         {"rename_item", {false, true, true, false}},
        {"save_item_copy", {false, false, false, false}},   {"trash_item", {false, true, false, false}},
        {"pointer_hint", {false, false, false, false}},     {"discard_recording", {false, true, false, false}},
        {"export_recording", {false, false, false, false}}, {"export_subtitles", {false, true, false, false}},
        {"set_teleprompter", {false, true, true, false}},   {"describe_screenshot", {true, false, true, false}},
    };
    for (const auto& tool : *tools) {
        auto it = expected.find(tool["name"]);
        // The twelve tools in the table are compared; the rest are passed over.
        if (it == expected.end()) continue;
        const auto& hints = tool["annotations"];
        EXPECT_EQ(hints["readOnlyHint"], it->second[0]) << it->first;
        EXPECT_EQ(hints["destructiveHint"], it->second[1]) << it->first;
        EXPECT_EQ(hints["idempotentHint"], it->second[2]) << it->first;
        EXPECT_EQ(hints["openWorldHint"], it->second[3]) << it->first;
    }
    EXPECT_EQ((*tools)[10]["title"], "Show a library item in File Explorer");
    EXPECT_EQ((*tools)[13]["title"], "Move a library item to the Recycle Bin");
    for (const auto& tool : *tools) {
        // The dump covers nested descriptions and schemas as well as the title. It leaves
        // non-ASCII characters unescaped, so the search for the command symbol works.
        auto text = tool.dump();
        for (auto mac : {"macOS", "Finder", "this Mac", "\u2318"})
            EXPECT_EQ(text.find(mac), std::string::npos) << tool["name"] << " " << mac;
    }
}

TEST(InputLines, SplitsAcrossReadsAndDropsOverLongLinesUpToTheirLineFeed) {
    auto texts = [](const std::vector<InputLine>& lines) {
        std::vector<std::string> out;
        out.reserve(lines.size());
        for (const auto& line : lines) out.push_back(line.over_long ? "<over-long>" : line.text);
        return out;
    };
    using Texts = std::vector<std::string>;
    // The bound is four bytes, so `abcd` just fits and `abcde` does not.
    InputLines input(4);
    EXPECT_EQ(texts(input.feed("ab")), Texts{});
    // `cd` completes the held `ab`, the empty line counts as a line, and `xy` waits for the next
    // read.
    EXPECT_EQ(texts(input.feed("cd\n\nxy")), (Texts{"abcd", ""}));
    // Only the line feed is removed. The carriage return stays in the text and fills the fourth
    // byte.
    EXPECT_EQ(texts(input.feed("z\r\n")), Texts{"xyz\r"});
    EXPECT_EQ(texts(input.feed("abcde\nok\n")), (Texts{"<over-long>", "ok"}));
    EXPECT_EQ(texts(input.feed("abc")), Texts{});
    // Three held bytes plus two exceed the bound, so the bytes are let go at once, though nothing
    // is reported until the line feed.
    EXPECT_EQ(texts(input.feed("de")), Texts{});
    EXPECT_EQ(input.held_bytes(), 0u) << "an over-long line is not held";
    // The tail `fgh` belongs to the dropped line and must not appear as a line of its own; `last`
    // begins afresh.
    EXPECT_EQ(texts(input.feed("fgh\nlast")), Texts{"<over-long>"});
    EXPECT_EQ(texts(input.feed("\n")), Texts{"last"});
}

TEST(InputLines, HoldAtMostTheBoundWhateverArrives) {
    InputLines input;
    const std::string chunk(65536, 'a');
    std::size_t most = 0;
    for (int i = 0; i < 256; ++i) {  // 16 MiB without a line feed
        // An over-long line is reported at its line feed and not before, so each of these reads
        // returns nothing.
        EXPECT_TRUE(input.feed(chunk).empty());
        most = std::max(most, input.held_bytes());
    }
    EXPECT_LE(most, kMaxInputLineBytes);
    auto lines = input.feed("\n{}\n");
    // The long line gives one marker however many reads it took, and the next line comes through
    // whole.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].over_long);
    EXPECT_EQ(lines[1].text, "{}");
}

TEST(ToolList, GoesOutExactlyAsPinned) {
    // A fingerprint of the whole `tools` array as it goes out. A deliberate change to a tool changes
    // it: take the new size and fingerprint from the failure message.
    auto tools = build_tool_list();
    ASSERT_TRUE(tools);
    std::string text = tools->dump();
    std::uint64_t fingerprint = 0xcbf29ce484222325u;  // 64-bit FNV-1a
    // The byte is unsigned so that values from 0x80 up are not sign-extended before the exclusive
    // or; the product wraps modulo 2^64.
    for (unsigned char byte : text) fingerprint = (fingerprint ^ byte) * 0x100000001b3u;
    EXPECT_EQ(text.size(), 99318u);
    EXPECT_EQ(fingerprint, 0x95e8bc793edd6affu) << std::hex << "fingerprint 0x" << fingerprint;
}

TEST(Codec, KeepsTheClientLineLimitAndJudgesHelloReplies) {
    auto job_of_size = [](std::size_t total) {
        wire::Job job{"1", "set_teleprompter", json::object()};
        // The overhead is the encoded size with an empty script. Each added `a` needs no escape
        // and takes one byte, so the job encodes to exactly `total` bytes.
        std::size_t overhead = wire::write_job({"1", "set_teleprompter", json{{"script", ""}}})->size();
        job.args["script"] = std::string(total - overhead, 'a');
        return job;
    };
    // 512 × 1024 = 524288 bytes is the last size accepted; one more is refused.
    auto fits = encode_request(job_of_size(524288));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), 524288u);
    auto too_long = encode_request(job_of_size(524289));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), (Failure{FailureCode::invalid, "Vestrolux requests must fit within 512 KB."}));

    EXPECT_EQ(
        check_hello_reply({4, true, {}, {}}).error().message,
        "Vestrolux was updated. Restart this assistant's connection to Vestrolux (or the assistant) and try again.");
    // An attached failure wins even though the second member is true, and its code reaches the
    // caller.
    EXPECT_EQ(check_hello_reply({3, true, {}, Failure{FailureCode::consent, ""}}).error().code, FailureCode::consent);
    // With no failure attached, a false second member still becomes an error: `failed` with an
    // empty message.
    EXPECT_EQ(check_hello_reply({3, false, {}, {}}).error(), (Failure{FailureCode::failed, ""}));
    EXPECT_TRUE(check_hello_reply({3, true, {}, {}}));
}

}  // namespace
}  // namespace vx::mcp
