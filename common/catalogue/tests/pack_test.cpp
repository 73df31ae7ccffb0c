// catalogue-pack on small catalogues: how pieces are named, merged and checked, and the facts of a
// tool that go into the table.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

struct Packed {
    bool ok = false;
    std::string table;  // the generated source
    std::string error;  // what the tool said on standard error
};

class CataloguePack : public ::testing::Test {
protected:
    // The pieces go to defs.json, the tool to `file` (a tool's file is named after it).
    Packed pack(const std::string& defs, const std::string& tool, const std::string& file = "t.json") {
        const auto& folder = folder_.path();
        std::ofstream(folder / "defs.json", std::ios::trunc) << defs;
        std::ofstream(folder / file, std::ios::trunc) << tool;
        auto out = folder / "table.cpp";
        auto error = folder / "error.txt";
        fs::remove(out);
        std::string command = std::string(VX_CATALOGUE_PACK) + " " + out.string() + " " +
                              (folder / "defs.json").string() + " " + (folder / file).string() + " 2>" + error.string();
        int status = std::system(command.c_str());
        return {WIFEXITED(status) && WEXITSTATUS(status) == 0, read(out), read(error)};
    }

    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    vx::test::TempFolder folder_{"vx-pack-test"};
};

// A tool with every member; a case changes the one it is about.
ordered_json tool_json(const ordered_json& input) {
    return {{"name", "t"},
            {"title", "T"},
            {"description", "Does it."},
            {"annotations",
             {{"readOnlyHint", true}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}}},
            {"preview", false},
            {"answersExports", false},
            {"takesArguments", false},
            {"answeredBy", "worker"},
            {"operation", nullptr},
            {"input", input},
            {"output", {{"type", "object"}}}};
}

std::string tool(const std::string& input, const std::string& description = R"("Does it.")") {
    auto text = tool_json(ordered_json::object()).dump();
    text.replace(text.find(R"("Does it.")"), 10, description);
    text.replace(text.find(R"("input":{})") + 8, 2, input);
    return text;
}

constexpr const char* kDefs =
    R"({"$comment":"shared","$defs":{"c":{"type":"string"},"span":{"a":{"type":"integer"}}}})";
constexpr const char* kUsesBoth = R"({"x":{"$ref":"defs.json#/$defs/c"},"y":{"$ref":"defs.json#/$defs/span"}})";

TEST_F(CataloguePack, ResolvesPiecesAndJoinsDescriptions) {
    auto text = tool(
        R"({"properties":{"x":{"$ref":"defs.json#/$defs/c"},"$ref":"defs.json#/$defs/span",)" R"("y":{"$ref":"defs.json#/$defs/n"}}})",
        R"(["Does","it."])");
    const std::string takes_none = R"("takesArguments":false)";
    text.replace(text.find(takes_none), takes_none.size(), R"("takesArguments":true)");
    auto packed =
        pack(R"({"$defs":{"c":{"type":"string"},"span":{"a":{"type":"integer"}},"n":{"type":"number"}}})", text);
    ASSERT_TRUE(packed.ok) << packed.error;
    const auto& table = packed.table;
    EXPECT_NE(
        table.find(
            R"("{\"properties\":{\"x\":{\"type\":\"string\"},\"a\":{\"type\":\"integer\"},\"y\":{\"type\":\"number\"}}}")"),
        std::string::npos)
        << table;
    EXPECT_NE(table.find(R"("Does it.")"), std::string::npos);
    EXPECT_NE(table.find("static_assert(std::size(kTools) == kToolCount);"), std::string::npos);
}

TEST_F(CataloguePack, CarriesEachFactOfTheToolIntoTheTable) {
    auto facts = tool_json({{"properties", {{"x", {{"type", "string"}}}}}});
    facts["annotations"] = {
        {"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", true}};
    facts["preview"] = true;
    facts["takesArguments"] = true;
    facts["operation"] = "capture.captureScreenshot";
    auto packed = pack(R"({"$defs":{}})", facts.dump());
    ASSERT_TRUE(packed.ok) << packed.error;
    EXPECT_NE(packed.table.find(
                  "{false, true, false, true}, true, false, true, false,\n" "     \"capture.captureScreenshot\"}"),
              std::string::npos)
        << packed.table;

    facts["answersExports"] = true;
    facts["answeredBy"] = "program";
    facts["operation"] = nullptr;
    packed = pack(R"({"$defs":{}})", facts.dump());
    ASSERT_TRUE(packed.ok) << packed.error;
    EXPECT_NE(packed.table.find("{false, true, false, true}, true, true, true, true,\n     \"\"}"), std::string::npos)
        << packed.table;
}

TEST_F(CataloguePack, RefusesWhatWouldGoOutWrongOrUnnoticed) {
    struct Case {
        std::string defs;
        std::string tool;
        std::string says;
        std::string file = "t.json";
    };
    const std::string list = R"({"$defs":{"l":["x"]}})";
    const std::string extra = R"({"$defs":{"c":{"type":"string"},"span":{"a":{"type":"integer"}},"extra":{}}})";
    auto changed = [](const char* key, const ordered_json& value) {
        auto facts = tool_json(ordered_json::object());
        facts[key] = value;
        return facts.dump();
    };
    auto without = [](const char* key) {
        auto facts = tool_json(ordered_json::object());
        facts.erase(key);
        return facts.dump();
    };
    auto program = tool_json(ordered_json::object());
    program["answeredBy"] = "program";
    program["operation"] = "a.b";
    const std::string program_with_operation = program.dump();
    const Case cases[] = {
        {kDefs,
         tool(
             R"({"x":{"$ref":"defs.json#/$defs/c"},"y":{"$ref":"defs.json#/$defs/span"},"z":{"$ref":"defs.json#/$defs/no"}})"),
         "no piece defs.json#/$defs/no"},
        {extra, tool(kUsesBoth), "piece extra is never used"},
        {kDefs, tool(R"({"$ref":"defs.json#/$defs/span","a":{},"x":{"$ref":"defs.json#/$defs/c"}})"),
         "member a comes twice"},
        {list, tool(R"({"$ref":"defs.json#/$defs/l","more":1})"), "must be an object"},
        {R"({"$defs":{"c":{"$ref":"#/$defs/c"}}})", tool(R"({"x":{"$ref":"defs.json#/$defs/c"}})"), "refers to itself"},
        {kDefs, tool(R"({"x":{"$ref":"defs.json#/$defs/c"},"y":{"$ref":"defs.json#/$defs/span"},"x":{}})"),
         "repeats a member"},
        {kDefs, tool(kUsesBoth, R"(["Does", 1])"), "strings only"},
        {list, tool(R"({"$ref":"defs.json#/$defs/l"})"), "input must be a schema object"},
        {kDefs, tool(kUsesBoth).replace(1, 0, R"("hint":1,)"), "unexpected member hint"},
        // A tool's own file holds no pieces: they are shared from defs.json.
        {kDefs, tool(kUsesBoth).replace(1, 0, R"("$defs":{},)"), "unexpected member $defs"},
        {kDefs, tool(kUsesBoth), "named after the tool", "u.json"},
        {R"({"$defs":{}})", changed("annotations", {{"readOnlyHint", true}, {"idempotentHint", true}}),
         "exactly the four hints"},
        {R"({"$defs":{}})",
         changed(
             "annotations",
             {{"readOnlyHint", true}, {"destructiveHint", true}, {"idempotentHint", true}, {"openWorldHint", false}}),
         "a read-only tool is neither destructive"},
        {R"({"$defs":{}})", changed("preview", "yes"), "needs a boolean preview"},
        {R"({"$defs":{}})", changed("takesArguments", true), "takesArguments disagrees with the input schema"},
        {R"({"$defs":{}})", changed("answeredBy", "page"), "answeredBy is worker or program"},
        {R"({"$defs":{}})", changed("operation", "capture"), "operation must name <module>.<function>"},
        {R"({"$defs":{}})", changed("operation", "a.b.c"), "operation must name <module>.<function>"},
        {R"({"$defs":{}})", without("operation"), "needs an operation"},
        {R"({"$defs":{}})", program_with_operation, "a tool the program answers has no worker operation"},
    };
    auto base = pack(kDefs, tool(kUsesBoth));
    ASSERT_TRUE(base.ok) << base.error;
    for (const auto& c : cases) {
        fs::remove(folder_.path() / "t.json");
        auto packed = pack(c.defs, c.tool, c.file);
        EXPECT_FALSE(packed.ok) << c.says;
        EXPECT_NE(packed.error.find(c.says), std::string::npos) << c.says << " / " << packed.error;
    }
}

}  // namespace
