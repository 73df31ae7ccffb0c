#include "common/catalogue/catalogue.hpp"

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vx::catalogue {
namespace {

using nlohmann::json;

// Where a schema part lies, for the failure messages: the path so far, a separator and a name.
std::string place(std::string_view where, std::string_view separator, std::string_view name = {}) {
    std::string out(where);
    out.append(separator).append(name);
    return out;
}

// Walks every object schema and checks the rule that nested objects close their members, except
// where a schema says otherwise on purpose.
void expect_closed_objects(const json& schema, const std::string& where) {
    if (schema.is_array()) {
        for (const auto& item : schema) expect_closed_objects(item, where);
        return;
    }
    if (!schema.is_object()) return;
    if (schema.contains("properties")) {
        EXPECT_TRUE(schema.contains("additionalProperties")) << where << " has an object schema left open";
    }
    for (const auto& [key, value] : schema.items())
        if (key != "enum" && key != "default") expect_closed_objects(value, place(where, "/", key));
}

TEST(Catalogue, HoldsTheFortyOneToolsInOrder) {
    const char* first_last[] = {"vestrolux_status", "set_teleprompter"};
    auto all = tools();
    ASSERT_EQ(all.size(), 41u);
    EXPECT_EQ(all.front().name, first_last[0]);
    EXPECT_EQ(all.back().name, first_last[1]);
    EXPECT_EQ(all[16].name, "pointer_hint");
    EXPECT_EQ(all[33].name, "annotate_screenshot");

    std::set<std::string_view> names;
    for (const auto& tool : all) {
        EXPECT_TRUE(names.insert(tool.name).second) << tool.name;
        EXPECT_GE(tool.name.size(), 9u) << tool.name;
        EXPECT_LE(tool.name.size(), 21u) << tool.name;
        EXPECT_GE(tool.description.size(), 100u) << tool.name;
        for (auto text : {tool.input_schema, tool.output_schema}) {
            auto schema = json::parse(text, nullptr, false);
            ASSERT_TRUE(schema.is_object()) << tool.name << ": " << text;
            EXPECT_EQ(schema["type"], "object") << tool.name;
            EXPECT_EQ(schema["additionalProperties"], false) << tool.name;
            EXPECT_TRUE(schema["properties"].is_object()) << tool.name;
            expect_closed_objects(schema, std::string(tool.name));
        }
    }
}

TEST(Catalogue, OutputSchemasUseOnlyTheShapingKeywords) {
    const std::set<std::string> allowed{"type",  "properties",  "required", "additionalProperties", "items", "enum",
                                        "anyOf", "description", "maxItems"};
    std::function<void(const json&, const std::string&)> check = [&](const json& schema, const std::string& where) {
        if (!schema.is_object()) return;
        for (const auto& [key, value] : schema.items()) {
            EXPECT_TRUE(allowed.count(key)) << where << " uses " << key;
            if (key == "properties")
                for (const auto& [name, child] : value.items()) check(child, place(where, ".", name));
            if (key == "items") check(value, where + "[]");
            if (key == "anyOf")
                for (const auto& child : value) check(child, where + "|");
        }
    };
    for (const auto& tool : tools()) check(json::parse(tool.output_schema), std::string(tool.name));
}

TEST(Catalogue, ChangeItemsTakeAnyFieldTheirToolsAdd) {
    // The fields a change may carry depend on the item it changes, so change items stay open in
    // all three tools alike while their add items are closed.
    for (auto name : {"annotate_recording", "annotate_screenshot", "decorate_screenshot"}) {
        const ToolSpec* tool = find_tool(name);
        ASSERT_NE(tool, nullptr) << name;
        auto items = json::parse(tool->input_schema)["properties"]["change"]["items"];
        EXPECT_EQ(items["additionalProperties"], true) << name;
        EXPECT_EQ(items["required"], json::array({"id"})) << name;
    }
}

// These facts open fences in the desktop program (a preview picture let through, a file outside the
// captures folders answered, a tool run without the worker page), so a change to them is deliberate.
TEST(Catalogue, OpensEachFenceForItsOwnToolsOnly) {
    struct Fact {
        const char* what;
        bool ToolSpec::* flag;
        bool expected;
        std::set<std::string_view> tools;
    };
    const Fact facts[] = {
        {"sends a preview", &ToolSpec::preview, true, {"capture_screenshot", "describe_screenshot"}},
        {"answers exports",
         &ToolSpec::answers_exports,
         true,
         {"reveal_item", "save_item_copy", "export_recording", "export_subtitles", "export_screenshot"}},
        {"takes no arguments",
         &ToolSpec::takes_arguments,
         false,
         {"vestrolux_status", "list_targets", "list_backdrops", "list_publish_accounts"}},
        {"is answered by the program", &ToolSpec::answered_by_program, true, {"pointer_hint"}},
    };
    for (const auto& fact : facts) {
        std::set<std::string_view> found;
        for (const auto& tool : tools())
            if (tool.*fact.flag == fact.expected) found.insert(tool.name);
        EXPECT_EQ(found, fact.tools) << fact.what;
    }
    for (const auto& tool : tools()) {
        if (tool.answered_by_program) {
            EXPECT_TRUE(tool.operation.empty()) << tool.name;
        }
    }
}

TEST(FindTool, IsExactByteForByte) {
    ASSERT_NE(find_tool("pointer_hint"), nullptr);
    EXPECT_EQ(find_tool("pointer_hint")->name, "pointer_hint");
    for (auto name : {"", "Pointer_hint", " pointer_hint", "pointer_hint ", "pointer"})
        EXPECT_EQ(find_tool(name), nullptr) << name;
}

}  // namespace
}  // namespace vx::catalogue
