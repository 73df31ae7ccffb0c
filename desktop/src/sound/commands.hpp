#pragma once
// The microphone commands: its meter and its input volume.
#include "desktop/src/core/app.hpp"

namespace vx::sound {

void bind_sound_commands(App& app);
void register_sound_states(App& app);
// The window `label` is gone: the meter of "home" or "recorder" stops, on the pool.
void on_window_destroyed(App& app, const std::string& label);

// A float as the shortest decimal that reads back as the same float (0.35000610 as 0.3500061),
// in a form the JSON writer keeps.
double float_for_json(float value);

}  // namespace vx::sound
