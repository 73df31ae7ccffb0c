#pragma once
// What a test program may change of publishing: never the program's own start or its settings.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/src/publish/targets.hpp"

namespace vx::publish {

// Test programs only (never the program's own start or its settings): the platforms' origins at a
// loopback fake, its CA, scaled time-outs and engine constants, and test targets.
struct PublishTestOptions {
    std::optional<std::string> youtube_api_origin;
    std::optional<std::string> token_url;
    std::optional<std::string> graph_origin;
    std::optional<std::string> graph_video_origin;
    std::optional<std::filesystem::path> ca_file;
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<std::chrono::milliseconds> total_timeout;
    std::optional<std::uint64_t> chunk_size;
    std::optional<std::chrono::milliseconds> retry_base;
    std::optional<std::chrono::milliseconds> retry_max;
    std::optional<std::chrono::milliseconds> poll_unit;
    // Builds the targets in place of the platforms'.
    std::function<Targets()> targets;
};

// The test options named by `VX_TEST_PUBLISH_*` variables (origins, CA file, time-outs and engine
// constants in milliseconds or bytes), read through `variable`; nothing when none is set. For test
// programs only.
std::optional<PublishTestOptions> publish_test_options(const std::function<const char*(const char*)>& variable);

}  // namespace vx::publish
