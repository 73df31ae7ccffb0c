#include "desktop/src/appearance/system_accent.hpp"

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
    app.states().manage(std::make_shared<AccentState>(system_accent_reader()));
}

}  // namespace vx::appearance
