#pragma once
// What a transcription job hands the speech model and gets back. The job side (sound decoding,
// windows, the job registry, the commands) lives in desktop/src/transcribe; the model side (loading,
// features, greedy decoding, word timing) here. This header is the seam between the two.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"

namespace vx::models {
class Models;
}

namespace vx::whisper {

// One window of at most 30 s of 16 kHz mono sound, cut at a pause.
struct AudioWindow {
    std::vector<float> samples; // empty when the window is silent
    std::uint64_t start = 0;    // first sample's index from the job's first sample
    std::uint64_t length = 0;   // samples covered, also when `samples` is empty

    friend bool operator==(const AudioWindow&, const AudioWindow&) = default;
};

// One timed word; the transcription command answers with a list of them.
struct Segment {
    std::string text; // trimmed, never empty
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0; // at least start_ms + 1

    friend bool operator==(const Segment&, const Segment&) = default;
};

// (done milliseconds, total milliseconds)
using ProgressReporter = std::function<void(std::uint64_t, std::uint64_t)>;

// The loaded encoder, decoder, features and tokenizer of one job. Defined by the model side.
class WhisperModel;

struct DecodeContext {
    const std::atomic<bool>& cancel;
    const WhisperModel& model;
    std::uint64_t& done_ms; // set after each window
    const ProgressReporter& report;
    std::uint64_t total_ms;
};

// Loads the speech bundle's files; `language` is the start command's code, passed on unchanged.
Result<std::shared_ptr<const WhisperModel>> load_whisper(const models::Models& models, std::string_view language);

// Decodes the windows in order, reporting after each; a raised cancel flag ends it between model runs.
Result<std::vector<Segment>> decode_segments(std::span<const AudioWindow> windows, DecodeContext& context);

} // namespace vx::whisper
