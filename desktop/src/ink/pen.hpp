#pragma once
// The drawing tools, the pen a layer is armed with (colour and thickness from the person's live-ink
// preference), and the colour rule every stroke is held to.
#include <optional>
#include <string>
#include <string_view>

namespace vx::ink {

enum class InkTool { pen, ellipse, rect };
// How an armed ink ends: when the held shortcut comes up, or when the same tool is chosen again or Esc.
enum class HoldMode { hold, toggle };

std::string_view tool_word(InkTool tool);    // "pen", "ellipse", "rect"
std::string_view tool_action(InkTool tool);  // "draw_pen", "draw_ellipse", "draw_rect"
std::optional<InkTool> tool_of_word(std::string_view word);
std::optional<InkTool> tool_of_action(std::string_view action);

inline constexpr std::string_view kDefaultColor = "#ef4444";
inline constexpr double kDefaultThickness = 0.006;

// "#" and exactly 3, 6 or 8 ASCII hexadecimal digits.
bool valid_color(std::string_view color);

struct Pen {
    std::string color{kDefaultColor};
    double thickness = kDefaultThickness;
    friend bool operator==(const Pen&, const Pen&) = default;
};

// The pen from the raw text of the capture preferences (none: the store had nothing or could not be
// read). Anything of the wrong type anywhere in the preferences' live-ink member makes both colour and
// thickness fall back; an invalid colour alone falls back by itself.
Pen pen_from_prefs(const std::optional<std::string>& prefs_text);

// {"tool":…,"color":…,"thickness":…}, members in this order.
std::string armed_payload(InkTool tool, const Pen& pen);

}  // namespace vx::ink
