/*
 * Hands the platform's theme reader to the managed accent state, which is registered before the
 * window-builder callbacks that look it up.
 */
#include "desktop/src/appearance/system_accent.hpp"

#include "desktop/src/appearance/wiring.hpp"
#include "platform/appearance/appearance.hpp"

namespace vx::appearance {

ReadSystemAccent system_accent_reader() { return platform::appearance::read_theme_accent; }

void register_appearance_states(App& app) {
    app.states().manage(std::make_shared<AccentState>(system_accent_reader()));
    follow_new_windows(app);
}

}  // namespace vx::appearance
