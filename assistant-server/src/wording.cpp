/*
 * Turns the catalogue's Mac texts into Windows wording and builds from them what the server sends:
 * its instructions and the JSON array of tools. Both go through swap_platform_words, which runs
 * the ordered phrase table over a text, so a pair added there reaches both. Nothing is cached, and
 * one schema that does not parse turns the whole tool list into an error.
 */
#include "assistant-server/src/wording.hpp"

#include <array>
#include <utility>

#include "common/catalogue/catalogue.hpp"

namespace vx::mcp {
namespace {

using nlohmann::json;

// Applied in this order: the longer phrases first, so "the macOS Trash" never leaves "macOS" behind.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kWordingPairs{{
    {"The Mac's sound. Recording a window, macOS gives only that window's app's sound; record a display or an area " "for every app's.",
     "The PC's sound: every app's but Vestrolux's, also when recording a window."},
    {"by macOS's own recogniser", "by an on-device recogniser"},
    {"a language macOS cannot transcribe", "a language the recogniser cannot transcribe"},
    {"macOS finds", "Vestrolux finds"},
    {"the macOS Trash", "the Recycle Bin"},
    {"the Trash", "the Recycle Bin"},
    {"Finder", "File Explorer"},
    {"this Mac", "this PC"},
    {"the Mac's", "the PC's"},
    {"\u2318\u21e7Z", "Ctrl+Shift+Z"},
    {"\u2318Z", "Ctrl+Z"},
}};

constexpr std::string_view kInstructions =
    "Vestrolux is the person's screen capture app on this Mac: screenshots and recordings of any "
    "display, any app's window or an area, and a studio and a screenshot editor that make them "
    "presentable. Every action in it is a tool. Vestrolux does not click, type, open web pages or change "
    "other apps, and it captures only what is on screen in a visible window: a headless browser shows it "
    "nothing. Never type a password or other secret into what is captured; the person signs in "
    "themselves. vestrolux_status says what is missing, with a sentence for the person, whenever a call "
    "is refused for it. Files are saved in the person's Vestrolux folders, and each answer gives their "
    "paths. The resource vestrolux://guide gives the units each tool uses, how a recording and a "
    "screenshot are put together, and what Vestrolux never does. How to combine the tools for what the "
    "person asked is yours to decide.";

}  // namespace

std::string swap_platform_words(std::string_view text) {
    std::string current(text);
    // The pairs run one after another on the same text, so an earlier replacement must not contain
    // a later stored phrase. Matching is by exact bytes, case included.
    for (const auto& [stored, served] : kWordingPairs) {
        std::string next;
        next.reserve(current.size());
        std::size_t from = 0;
        // With "in Finder now" the match is at 3: "in " and "File Explorer" are appended and from
        // becomes 9, so the tail " now" follows. The search stays in the old text, so a
        // replacement is not matched again in the same pass.
        for (auto at = current.find(stored); at != std::string::npos; at = current.find(stored, from)) {
            next.append(current, from, at - from);
            next.append(served);
            from = at + stored.size();
        }
        // Without a match from is still 0 and this copies the whole text.
        next.append(current, from, std::string::npos);
        current = std::move(next);
    }
    return current;
}

std::string instructions() { return swap_platform_words(kInstructions); }

std::expected<json, ListError> build_tool_list() {
    json tools = json::array();
    for (const auto& spec : catalogue::tools()) {
        // The swap runs on the raw JSON text, so a replacement with a quote or backslash in it
        // could break the schema. The false argument makes a parse failure a discarded value
        // instead of an exception.
        auto input = json::parse(swap_platform_words(spec.input_schema), nullptr, false);
        if (input.is_discarded() || !input.is_object())
            return std::unexpected(ListError{-32603, "Invalid tool input schema"});
        auto output = json::parse(swap_platform_words(spec.output_schema), nullptr, false);
        if (output.is_discarded() || !output.is_object())
            return std::unexpected(ListError{-32603, "Invalid tool output schema"});
        json annotations = {
            {"readOnlyHint", spec.hints.read_only},
            {"destructiveHint", spec.hints.destructive},
            {"idempotentHint", spec.hints.idempotent},
            {"openWorldHint", spec.hints.open_world},
        };
        // The name goes out as stored, since a client sends it back in tools/call; title and
        // description are prose and get swapped.
        tools.push_back({{"name", spec.name},
                         {"title", swap_platform_words(spec.title)},
                         {"description", swap_platform_words(spec.description)},
                         {"inputSchema", std::move(input)},
                         {"outputSchema", std::move(output)},
                         {"annotations", std::move(annotations)}});
    }
    return tools;
}

}  // namespace vx::mcp
