#include "appearance/system_accent.hpp"

#include "platform/appearance/appearance.hpp"

namespace vx::appearance {

ReadSystemAccent system_accent_reader() {
    return []() -> std::expected<AccentColour, std::string> {
        auto colour = platform::appearance::read_theme_accent();
        if (!colour) return std::unexpected(colour.error());
        return AccentColour{colour->red, colour->green, colour->blue};
    };
}

void register_appearance_states(App& app) {
    auto accent = std::make_shared<AccentState>(system_accent_reader());
    accent->refresh_system_accent();
    app.states().manage(std::move(accent));
}

}  // namespace vx::appearance
