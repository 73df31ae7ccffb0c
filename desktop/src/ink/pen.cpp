/*
 * Maps drawing tools to their words and shortcut actions through one table, and reads the pen out
 * of the capture preferences. Reading never reports a failure: text that can't be used ends in the
 * default pen, and the chosen pen goes out again as JSON for a layer.
 */
#include "desktop/src/ink/pen.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace vx::ink {
namespace {

struct ToolRow {
    InkTool tool;
    std::string_view word, action;
};
// The single source for both directions of the tool lookups, so a word or action changed here
// changes parsing and output together.
constexpr std::array<ToolRow, 3> kTools = {{{InkTool::pen, "pen", "draw_pen"},
                                            {InkTool::ellipse, "ellipse", "draw_ellipse"},
                                            {InkTool::rect, "rect", "draw_rect"}}};

// Thickness by size 1..5; every other size draws at the default.
constexpr std::array<double, 5> kThickness = {0.003, 0.006, 0.01, 0.015, 0.022};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// The search result is dereferenced without a check for the end, so every `InkTool` value must
// have a row in `kTools`.
std::string_view tool_word(InkTool tool) { return std::ranges::find(kTools, tool, &ToolRow::tool)->word; }
std::string_view tool_action(InkTool tool) { return std::ranges::find(kTools, tool, &ToolRow::tool)->action; }
std::optional<InkTool> tool_of_word(std::string_view word) {
    auto found = std::ranges::find(kTools, word, &ToolRow::word);
    return found == kTools.end() ? std::nullopt : std::optional(found->tool);
}
std::optional<InkTool> tool_of_action(std::string_view action) {
    auto found = std::ranges::find(kTools, action, &ToolRow::action);
    return found == kTools.end() ? std::nullopt : std::optional(found->tool);
}

bool valid_color(std::string_view color) {
    if (color.empty() || color.front() != '#') return false;
    auto digits = color.substr(1);
    // "#fff" and "#ef4444" pass; four digits, as in "#ffff", do not.
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8) return false;
    return std::ranges::all_of(digits, is_hex);
}

Pen pen_from_prefs(const std::optional<std::string>& prefs_text) {
    Pen fallback;
    if (!prefs_text) return fallback;
    // With exceptions switched off, broken JSON comes back as a discarded value, which the next
    // line turns into the default pen.
    auto prefs = nlohmann::json::parse(*prefs_text, nullptr, false);
    if (prefs.is_discarded() || !prefs.is_object()) return fallback;
    auto live = prefs.find("liveInk");
    if (live == prefs.end() || live->is_null()) return fallback;
    if (!live->is_object()) return fallback;

    std::optional<std::string> color;
    if (auto member = live->find("color"); member != live->end() && !member->is_null()) {
        if (!member->is_string()) return fallback;
        color = member->get<std::string>();
    }
    double thickness = kDefaultThickness;
    if (auto member = live->find("size"); member != live->end() && !member->is_null()) {
        // A size is a whole number of zero or more: 2.5, -1 or "5" make the preference unusable.
        if (!member->is_number_unsigned()) return fallback;
        auto size = member->get<std::uint64_t>();
        // Size 2 reads index 1 and gives 0.006; size 0 or 9 keeps the default thickness without
        // spoiling the colour.
        if (size >= 1 && size <= kThickness.size()) thickness = kThickness[size - 1];
    }
    return {color && valid_color(*color) ? std::move(*color) : std::string(kDefaultColor), thickness};
}

std::string armed_payload(InkTool tool, const Pen& pen) {
    // The ordered type keeps members as inserted; the plain `json` type would sort them by name.
    nlohmann::ordered_json payload;
    payload["tool"] = tool_word(tool);
    payload["color"] = pen.color;
    payload["thickness"] = pen.thickness;
    return payload.dump();
}

}  // namespace vx::ink
