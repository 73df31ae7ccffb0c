#pragma once
// The speech model's two steps as the transcription jobs run them.
#include "desktop/src/transcribe/job.hpp"

namespace vx::program {

transcribe::ModelSteps speech_model_steps();

}  // namespace vx::program
