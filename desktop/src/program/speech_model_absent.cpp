// Built only while the program has no speech model module: a job that has found sound fails to
// load the model rather than the program failing to link.
#include "desktop/src/program/speech_model.hpp"

namespace vx::program {

transcribe::ModelSteps speech_model_steps() {
    return {
        [](const models::Models&, std::string_view) -> Result<std::shared_ptr<const whisper::WhisperModel>> {
            return std::unexpected(failure(FailureKind::unsupported, "the speech model is not part of this build"));
        },
        [](std::span<const whisper::AudioWindow>, whisper::DecodeContext&) -> Result<std::vector<whisper::Segment>> {
            return std::vector<whisper::Segment>{};
        }};
}

}  // namespace vx::program
