#pragma once
// Stand-ins for the sound server's sources in take tests: an opener that gives each kind of source
// the one a test makes, under the labels the server gives a microphone and the system sound.
#include <functional>
#include <memory>
#include <string>

#include "desktop/src/sound/take_sound.hpp"

namespace vx::sound::testing {

inline constexpr const char* k_microphone_label = "the microphone mic";
inline constexpr const char* k_system_label = "the system sound of the output device";

using MakeSource =
    std::function<std::unique_ptr<platform::audio::SoundSource>(platform::audio::SourceKind, std::string label)>;

inline SourceOpener stand_in_sources(MakeSource make) {
    return [make = std::move(make)](const platform::audio::SourceRequest& request,
                                    std::chrono::steady_clock::time_point) -> Result<platform::audio::OpenedSource> {
        bool mic = request.kind == platform::audio::SourceKind::microphone;
        return platform::audio::OpenedSource{make(request.kind, mic ? k_microphone_label : k_system_label),
                                             std::nullopt};
    };
}

}  // namespace vx::sound::testing
