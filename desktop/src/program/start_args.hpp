#pragma once
// The command line: the two switches that keep windows closed, the files it names, and what the
// running program does with a second start.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/core/app.hpp"
#include "platform/instance/instance.hpp"

namespace vx::program {

// `-embedding` or `/embedding` in any letter case: a start by the notification activator.
bool is_embedding_arg(std::string_view arg);

// Whether any argument is `--background` (exactly) or the embedding switch.
bool launched_in_background(const std::vector<std::string>& args);

// A second start reached the running program (main thread).
void on_second_instance(App& app, const platform::instance::SecondStart& start);

}  // namespace vx::program
