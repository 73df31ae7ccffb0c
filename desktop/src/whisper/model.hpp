#pragma once
// The loaded speech model of one transcription job, and the pieces of its decoding loop that tests
// reach directly.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "desktop/src/onnx/onnx.hpp"
#include "desktop/src/whisper/api.hpp"
#include "desktop/src/whisper/files.hpp"
#include "desktop/src/whisper/log_mel.hpp"

namespace vx::whisper {

inline constexpr std::string_view kLogTarget = "vestrolux_lib::transcribe::windows";
inline constexpr std::string_view kEncoderFile = "whisper-base-v1-encoder-int8.onnx";
inline constexpr std::string_view kDecoderFile = "whisper-base-v1-decoder-int8.onnx";
inline constexpr std::string_view kTokenizerFile = "whisper-base-v1-tokenizer.json";
inline constexpr std::string_view kConfigFile = "whisper-base-v1-config.json";
inline constexpr std::string_view kGenerationFile = "whisper-base-v1-generation-config.json";
// Tokens generated per window at most; the window ends there.
inline constexpr std::size_t kMaxTokens = 224;

// Only read once loaded; owned by one job.
class WhisperModel {
public:
    onnx::Session encoder;
    onnx::Session decoder;
    LogMel mel;
    TokenBytes tokens;
    Generation generation;
    std::string language;
    // Start of transcript, the language, the transcribe task, no timestamps.
    std::array<std::int64_t, 4> prompt{};
    ModelConfig config;
};

// The token the logits of one position choose: the first largest of ids 0 to end-of-text that is not
// suppressed (nor begin-suppressed at the first step); end-of-text when every one is.
std::int64_t argmax_unsuppressed(std::span<const float> logits, bool first_step, const Generation& generation);

}  // namespace vx::whisper
