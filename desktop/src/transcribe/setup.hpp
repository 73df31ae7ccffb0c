#pragma once
// Transcription's place in the program: its state, its commands and its exit.
#include "desktop/src/core/app.hpp"
#include "desktop/src/transcribe/job.hpp"

namespace vx::transcribe {

// Registers the transcriptions over the program's models; `steps` are the speech model's two steps.
Result<void> setup_transcription(App& app, ModelSteps steps);
// Exit: every job cancelled and its thread joined.
void stop_transcriptions(App& app);
void bind_transcribe_commands(App& app);

// The job id and language code forms the start command accepts.
bool is_job_id(std::string_view id);
bool is_language_code(std::string_view code);

}  // namespace vx::transcribe
