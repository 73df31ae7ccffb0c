/*
 * Runs tables of fixed inputs through the checks that decide what a worker's answer may carry
 * onward: values cut down to a schema, preview pictures, reply metadata, failure messages and tool
 * names. The tests share no state and build no App or Bridge, so they can run in any order. Inputs
 * are written as JSON text or built byte by byte by `jpeg`, and the answer is compared with the
 * exact value or reason expected. The last test ties two sources together: it builds sentences
 * from the catalogue's input schemas and looks them up among the known worker messages.
 */
#include "desktop/src/ai_bridge/fence/checks.hpp"

#include <gtest/gtest.h>

#include "common/catalogue/catalogue.hpp"
#include "desktop/src/ai_bridge/fence/worker_messages.hpp"

namespace vx::ai_bridge {
namespace {

using nlohmann::json;

struct SchemaCase {
    const char* schema;
    const char* value;
    const char* expected;  // nullptr: does not conform
};

TEST(CheckAgainstSchema, KeepsOnlyWhatTheSchemaNamesAndRefusesWhatDoesNotConform) {
    // A row with an expected value shows what is left after cutting: `{"a":1,"b":2}` becomes
    // `{"a":1}` because the schema does not name `b`. Integer goes by how the number is written,
    // so 2.0 is refused although it is whole. An array schema without `items` accepts just the
    // empty array, and an empty `enum` refuses the string it is given.
    const SchemaCase cases[] = {
        {R"({"type":"object","properties":{"a":{"type":"integer"}},"required":["a"]})", R"({"a":1,"b":2})",
         R"({"a":1})"},
        {R"({"type":"object","properties":{"a":{"type":"integer"}},"required":["a"]})", R"({"b":2})", nullptr},
        {R"({"type":"object","properties":{"a":{"type":"integer"}},"required":["a"]})", R"({"a":1.5})", nullptr},
        {R"({"type":"object","properties":{"a":{"type":"integer"}},"required":["a"]})", R"({"a":2.0})", nullptr},
        {R"({"type":"array"})", "[]", "[]"},
        {R"({"type":"array"})", "[1]", nullptr},
        {R"({"type":"array","items":{"type":"number"}})", "[1,2.5]", "[1,2.5]"},
        {R"({"anyOf":[{"type":"boolean"},{"type":"object","properties":{}}]})", "false", "false"},
        {R"({"anyOf":[{"type":"boolean"},{"type":"object","properties":{}}]})", R"({"x":1})", "{}"},
        {R"({"type":"string","enum":["a"]})", R"("b")", nullptr},
        {R"({"type":"string","enum":["a"]})", R"("a")", R"("a")"},
        {R"({"type":"string","enum":[]})", R"("a")", nullptr},
        {R"({"type":"null"})", "null", nullptr},
        {R"({"type":"object"})", "{}", nullptr},  // an object schema without properties conforms nothing
        {R"({"type":"object","properties":{"n":{"type":"object","properties":{"k":{"type":"boolean"}}}}})",
         R"({"n":{"k":true,"secret":"x"}})", R"({"n":{"k":true}})"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.schema) + " / " + row.value);
        // Both texts are parsed here, so a typing mistake in a row throws and fails the test
        // instead of passing as a refusal.
        auto conformed = check_against_schema(json::parse(row.schema), json::parse(row.value));
        if (!row.expected) {
            EXPECT_FALSE(conformed);
            continue;
        }
        // Stops the test before the dereference below; the rows after a failing one are then not
        // run.
        ASSERT_TRUE(conformed);
        // Compares parsed values, so spaces and the order of members in a row do not matter.
        EXPECT_EQ(*conformed, json::parse(row.expected));
    }
}

// A minimal JPEG: SOI, an APP0 segment, a frame header of the given size, EOI; padded to `total`.
std::string jpeg(unsigned width, unsigned height, unsigned char frame_marker = 0xC0, std::size_t total = 0) {
    std::string bytes = "\xFF\xD8";
    // The explicit length keeps the zero bytes, which would otherwise end the literal. The segment
    // length 4 counts its own two bytes and the two that follow.
    bytes += std::string("\xFF\xE0\x00\x04\x00\x00", 6);
    // The frame length 0x0B is 11: two bytes for itself, one for the precision 8, four for the
    // size, one for the component count and three for the single component.
    bytes += std::string("\xFF", 1) + char(frame_marker) + std::string("\x00\x0B\x08", 3);
    // A frame header holds the height before the width, high byte first: 720 is 02 D0 and 1280 is
    // 05 00.
    bytes += char(height >> 8);
    bytes += char(height & 0xFF);
    bytes += char(width >> 8);
    bytes += char(width & 0xFF);
    bytes += std::string("\x01\x01\x11\x00", 4);
    // The padding goes before the end marker, so the picture still ends in FF D9. Before it there
    // are 21 bytes, so a total of 409600 takes 409577 zeros and the 2 marker bytes. A total of 23
    // or less adds nothing.
    if (total > bytes.size() + 2) bytes += std::string(total - bytes.size() - 2, '\0');
    bytes += "\xFF\xD9";
    return bytes;
}

TEST(CheckPreviewJpeg, ReadsTheFrameHeaderAndItsLimits) {
    struct Case {
        std::string bytes;
        bool expected;
        const char* why;
    };
    // The pairs sit on both sides of a limit: 409600 and 409601 bytes, 1280 and 1281 wide. The
    // last row ends in a second start marker where the end marker belongs.
    const Case cases[] = {
        {jpeg(1280, 720, 0xC0, 409600), true, "409600 bytes at 1280 x 720"},
        {jpeg(1280, 720, 0xC0, 409601), false, "one byte over"},
        {jpeg(1281, 720), false, "1281 wide"},
        {jpeg(640, 0), false, "height 0"},
        {jpeg(640, 480, 0xC2), true, "progressive"},
        {std::string("\xFF\xD8\xFF\xDA\x00\x02\xFF\xD9", 8), false, "a scan before any frame"},
        {std::string("\xFF\xD8\xFF\xD9", 4), false, "too short"},
        {jpeg(640, 480).substr(0, 20) + "\xFF\xD8", false, "no end marker"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(check_preview_jpeg(row.bytes), row.expected);
    }
}

TEST(ParseReplyMetadata, ReadsObjectsAndPairsAndRefusesRepeatsAndBadFailures) {
    // `std::get` throws when the parser answered with a reason instead, so an unexpected refusal
    // fails the test.
    auto ok = [](const char* text) { return std::get<ReplyMetadata>(parse_reply_metadata(text)); };
    EXPECT_EQ(ok(R"({"result":{"a":1},"extra":3})").result, (json{{"a", 1}}));
    // A null counts as absent, for the result and the error alike.
    EXPECT_FALSE(ok(R"({"result":null,"error":null})").result);
    // A code the program does not know becomes `failed`, and a missing message becomes empty text.
    EXPECT_EQ(ok(R"({"error":{"code":"nope"}})").error, (wire::Failure{wire::FailureCode::failed, ""}));
    // A code may also be an object whose single key is the code, here `busy` with null beside it.
    EXPECT_EQ(ok(R"({"error":{"code":{"busy":null}}})").error, (wire::Failure{wire::FailureCode::busy, ""}));
    // The list form goes by position: result first, then the error, itself a list of code and
    // message.
    EXPECT_EQ(ok(R"([null,["invalid","x"]])").error, (wire::Failure{wire::FailureCode::invalid, "x"}));
    // The reason reaches the worker page as it stands: it says what was wrong in the reply's own terms.
    const std::pair<const char*, const char*> refusals[] = {
        {R"({"error":{"message":"x"}})", "missing field `code` of the reply's error"},
        {R"({"error":{"code":"busy","message":1}})",
         "invalid type for `message` of the reply's error, expected a string"},
        {R"({"error":[]})", "invalid length, expected the reply's error as [code] or [code, message]"},
        {R"({"error":1})", "invalid type, expected the reply's error as an object or a list"},
        {R"({"error":{"code":1}})", "invalid type for `code` of the reply's error"},
        {R"({"result":1,"result":2})", "invalid JSON or a field given twice in the reply"},
        {R"({"error":{"code":"busy","code":"off"}})", "invalid JSON or a field given twice in the reply"},
        {R"({"result":1} x)", "invalid JSON or a field given twice in the reply"},
        {"", "invalid JSON or a field given twice in the reply"},
        {"[1]", "invalid type, expected the reply as an object or a [result, error] pair"},
    };
    for (const auto& [text, reason] : refusals) {
        SCOPED_TRACE(text);
        auto parsed = parse_reply_metadata(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_EQ(std::get<std::string>(parsed), reason);
    }
}

TEST(RelayWorkerFailure, KeepsOnlyKnownMessagesUnderCodesThePageUses) {
    const std::string known = "That recording is not running.";
    using wire::FailureCode;
    EXPECT_EQ(relay_worker_failure({FailureCode::invalid, known}).message, known);
    // The sentence is known, but it is dropped under `off`; code and message are judged together.
    EXPECT_EQ(relay_worker_failure({FailureCode::off, known}).message, "");
    // One added space is enough to lose the message, since the whole sentence has to match.
    EXPECT_EQ(relay_worker_failure({FailureCode::invalid, known + " "}).message, "");
    EXPECT_EQ(relay_worker_failure({FailureCode::failed, "anything the page made up"}).message, "");
    EXPECT_TRUE(is_known_worker_message(
        "This channel cannot upload a video this long yet. The person can verify it at https://www.youtube.com/verify."));
    EXPECT_FALSE(
        is_known_worker_message("This channel cannot upload a video this long yet. The person can verify it at."));
}

TEST(ToolLists, PreviewAndExportToolsAreExactNames) {
    EXPECT_TRUE(tool_has_preview("capture_screenshot"));
    EXPECT_FALSE(tool_has_preview("Capture_screenshot"));
    EXPECT_TRUE(is_export_tool("export_subtitles"));
    EXPECT_FALSE(is_export_tool("export_subtitle"));
}

// The worker's sentences that name a list of choices say the catalogue's list, so an assistant told
// of a choice by the schema is never refused with another list.
TEST(WorkerMessages, NameTheCataloguesChoices) {
    struct Case {
        const char* tool;
        const char* pointer;  // in the input schema
        const char* said_as;
    };
    const Case cases[] = {
        {"edit_screenshot", "/properties/mockup/properties/frame/enum", "mockup.frame"},
        {"edit_screenshot", "/properties/crop_shape/enum", "crop_shape"},
    };
    for (const auto& c : cases) {
        // A tool renamed in the catalogue stops the test here rather than at a null dereference.
        const auto* tool = catalogue::find_tool(c.tool);
        ASSERT_NE(tool, nullptr) << c.tool;
        // `at` throws when the path is not in the schema, so moving the enum fails the test too.
        auto choices = json::parse(tool->input_schema).at(json::json_pointer(c.pointer));
        // With the choices a and b the sentence is "crop_shape is one of a, b." A choice added,
        // removed or put in another order in the catalogue needs the same change in the known
        // messages.
        std::string sentence = std::string(c.said_as) + " is one of ";
        for (std::size_t i = 0; i < choices.size(); ++i)
            sentence += (i == 0 ? "" : ", ") + choices[i].get<std::string>();
        EXPECT_TRUE(is_known_worker_message(sentence + ".")) << sentence;
    }
}

}  // namespace
}  // namespace vx::ai_bridge
