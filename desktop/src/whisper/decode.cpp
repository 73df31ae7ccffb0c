// Greedy decoding of each sound window with the decoder's key/value cache, and the words it timed.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "desktop/src/whisper/model.hpp"
#include "desktop/src/whisper/timing.hpp"

namespace vx::whisper {
namespace {

constexpr std::uint64_t kRate = 16000;
constexpr std::uint64_t kMaxFrames = 1500;  // encoder frames of 20 ms in 30 s

CommandFailure cancelled() { return failure(FailureKind::cancelled, "transcription cancelled"); }

// Relaxed order is enough: the flag guards no other data, and a raise seen late only costs one
// more model run.
bool cancel_raised(const DecodeContext& context) { return context.cancel.load(std::memory_order_relaxed); }

std::string past_name(std::uint64_t layer, std::string_view part, std::string_view kind) {
    return fmt::format("past_key_values.{}.{}.{}", layer, part, kind);
}
// Must equal `past_name` after the prefix, since `run` turns one into the other by swapping the
// prefix.
std::string present_name(std::uint64_t layer, std::string_view part, std::string_view kind) {
    return fmt::format("present.{}.{}.{}", layer, part, kind);
}

constexpr std::string_view kParts[] = {"decoder", "encoder"};
constexpr std::string_view kKinds[] = {"key", "value"};

// Milliseconds rounded half away from zero, saturating at the largest count.
std::uint64_t to_ms(double seconds) {
    // Negative times become 0, and 0.0625 s gives 62.5, rounded to 63.
    const double ms = std::round(std::max(seconds, 0.0) * 1000.0);
    // The bound is 2 to the 64th, the first double that does not fit. The negated test also
    // catches NaN, whose conversion to an integer would be undefined.
    if (!(ms < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares with the room left above `b`, because the sum itself would wrap.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

CommandFailure shape_problem() {
    return onnx::model_run_error("the decoder's cross-attention has an unexpected shape");
}

// One window's decoder state: the cache by past name and the alignment heads' attention rows.
struct WindowDecoder {
    const WhisperModel& model;
    // Only a reference: the encoder's answer must outlive the decoder.
    const onnx::Tensor& hidden;
    std::uint64_t frames;  // encoder frames with sound
    std::map<std::string, onnx::Tensor> past;
    // One flat list per alignment head, row after row, each row `frames` values long.
    std::vector<std::vector<float>> heads;
    // Holds neither the prompt nor the end token.
    std::vector<std::int64_t> generated;
    // Tokens fed in earlier steps, which is also the position of the current step's first token.
    std::uint64_t position = 0;
    std::vector<std::string> outputs_first;
    std::vector<std::string> outputs_later;
    // Per alignment head, its layer's place among the cross-attention outputs (several heads share one).
    std::vector<std::size_t> head_output;
    std::size_t cross_outputs = 0;

    Result<void> start() {
        const auto& config = model.config;
        const std::uint64_t head_count = config.decoder_attention_heads;
        // A model of width 384 with 6 heads gives the shape {1, 6, 0, 64}: no past positions yet.
        // `run` passes the cache at the first step too, so these empty tensors must exist. The
        // inner test avoids dividing by zero.
        const auto size = static_cast<std::int64_t>(config.d_model / (head_count == 0 ? 1 : head_count));
        const std::int64_t empty_shape[] = {1, static_cast<std::int64_t>(head_count), 0, size};
        for (std::uint64_t layer = 0; layer < config.decoder_layers; ++layer)
            for (const auto part : kParts)
                for (const auto kind : kKinds)
                    past.insert_or_assign(past_name(layer, part, kind), VX_TRY(onnx::Tensor::floats({}, empty_shape)));
        heads.assign(model.generation.alignment_heads.size(), {});
        std::vector<std::uint64_t> layers;
        // Heads (2,1), (2,3) and (3,0) give the layers {2, 3}, `head_output` {0, 0, 1} and two
        // cross-attention outputs.
        for (const auto& [layer, head] : model.generation.alignment_heads) {
            auto at = std::ranges::find(layers, layer);
            if (at == layers.end()) at = layers.insert(layers.end(), layer);
            head_output.push_back(static_cast<std::size_t>(at - layers.begin()));
        }
        cross_outputs = layers.size();
        // Outputs: logits, the cache (the encoder half only at the first step), the heads' layers.
        for (auto* list : {&outputs_first, &outputs_later}) {
            list->push_back("logits");
            for (std::uint64_t layer = 0; layer < config.decoder_layers; ++layer)
                for (const auto part : kParts)
                    for (const auto kind : kKinds)
                        if (list == &outputs_first || part == "decoder")
                            list->push_back(present_name(layer, part, kind));
            for (const auto layer : layers) list->push_back(fmt::format("cross_attentions.{}", layer));
        }
        return {};
    }

    // Appends, for each alignment head, the rows of this step's positions from the fourth on.
    Result<void> keep_attention(std::span<const std::optional<onnx::Tensor>> answered, std::size_t cross_at,
                                std::uint64_t fed) {
        const auto& alignment = model.generation.alignment_heads;
        for (std::size_t h = 0; h < alignment.size(); ++h) {
            const auto& output = answered[cross_at + head_output[h]];
            if (!output) return std::unexpected(onnx::model_run_error("the decoder gave no cross-attention"));
            // Every read below is checked against the real shape: [batch, heads, positions, frames], or
            // [heads, positions, frames] for the one batch as the attention's softmax computes it.
            const auto& shape = output->shape();
            const auto values = output->float_values();
            if ((shape.size() != 4 && shape.size() != 3) || values.size() != output->count())
                return std::unexpected(shape_problem());
            const auto [batch, head_count, positions, columns] =
                shape.size() == 4 ? std::array{shape[0], shape[1], shape[2], shape[3]}
                                  : std::array{std::int64_t{1}, shape[0], shape[1], shape[2]};
            const std::uint64_t head = alignment[h].second;
            // Signs are tested before the casts: a negative size cast to unsigned would be huge
            // and pass the comparison.
            if (batch < 1 || head_count < 0 || head >= static_cast<std::uint64_t>(head_count) || positions < 0 ||
                static_cast<std::uint64_t>(positions) < fed || columns < 0 ||
                static_cast<std::uint64_t>(columns) < frames)
                return std::unexpected(shape_problem());
            for (std::uint64_t r = 0; r < fed; ++r) {
                // With a prompt of four tokens the first step keeps just its last row, and each
                // later step adds one. Prompt and n generated tokens together leave n + 1 rows.
                if (position + r < 3) continue;
                // Offset in the flat values of batch 0. For head 1, row 3, 4 positions and 1500
                // columns it is (1 * 4 + 3) * 1500 = 10500. Only the first `frames` columns are
                // copied, leaving out the padding after the sound.
                const std::size_t at =
                    ((head * static_cast<std::uint64_t>(positions)) + r) * static_cast<std::uint64_t>(columns);
                heads[h].insert(heads[h].end(), values.begin() + static_cast<std::ptrdiff_t>(at),
                                values.begin() + static_cast<std::ptrdiff_t>(at + frames));
            }
        }
        return {};
    }

    // Runs the decoder over the prompt, then one token at a time; answers whether tokens came out.
    Result<bool> run(const DecodeContext& context) {
        VX_TRY_VOID(start());
        std::vector<std::int64_t> step_input(model.prompt.begin(), model.prompt.end());
        bool first = true;
        // The flag is looked at here and after each new token, never during a model run.
        if (cancel_raised(context)) return std::unexpected(cancelled());
        while (true) {
            const std::int64_t ids_shape[] = {1, static_cast<std::int64_t>(step_input.size())};
            const auto ids = VX_TRY(onnx::Tensor::int64s(step_input, ids_shape));
            // False at the first step, when the cache is empty and the encoder half still has to
            // come out; true from then on.
            const bool cache_flag[] = {!first};
            const std::int64_t flag_shape[] = {1};
            const auto flag = VX_TRY(onnx::Tensor::booleans(cache_flag, flag_shape));
            std::vector<onnx::NamedTensor> inputs = {
                {"input_ids", &ids}, {"encoder_hidden_states", &hidden}, {"use_cache_branch", &flag}};
            // `inputs` holds pointers into `past`, so the cache may only be replaced after the
            // decoder has returned.
            for (const auto& [name, tensor] : past) inputs.push_back({name, &tensor});
            const auto& outputs = first ? outputs_first : outputs_later;
            auto answered = VX_TRY(model.decoder.run(inputs, outputs));

            const auto& logits = answered[0];
            if (!logits) return std::unexpected(onnx::model_run_error("the decoder gave no logits"));
            const auto values = logits->float_values();
            if (logits->element_type() != static_cast<int>(onnx::Tensor::Type::float32) || logits->shape().size() < 3 ||
                values.size() != logits->count())
                return std::unexpected(onnx::model_run_error("the decoder's logits have an unexpected shape"));
            const auto vocabulary = static_cast<std::size_t>(std::max<std::int64_t>(logits->shape().back(), 0));
            // The last position's scores alone predict the next token: for a first step of four
            // tokens, the last quarter of the values. A vocabulary of 0 gives an empty row.
            const auto row = values.size() >= vocabulary ? values.subspan(values.size() - vocabulary) : values;
            const std::int64_t candidate = argmax_unsuppressed(row, first, model.generation);

            const std::size_t cross_at = outputs.size() - cross_outputs;
            // Must come before `position` moves on, because the rows are counted from the step's
            // first position. It also precedes the end test, so the last generated token's row is
            // kept.
            VX_TRY_VOID(keep_attention(answered, cross_at, step_input.size()));
            position += step_input.size();

            // Starts after the logits and stops before the attention. For example
            // "present.0.decoder.key" loses its first 7 characters and replaces
            // "past_key_values.0.decoder.key".
            for (std::size_t k = 1; k < cross_at; ++k) {
                if (!answered[k]) return std::unexpected(onnx::model_run_error("the decoder gave no cache"));
                // "present.L.part.kind" feeds "past_key_values.L.part.kind".
                past.insert_or_assign("past_key_values" + outputs[k].substr(std::string_view("present").size()),
                                      std::move(*answered[k]));
            }
            first = false;
            if (candidate == model.generation.eos_token_id) return !generated.empty();
            // At the limit the new candidate is dropped. The last kept token was fed in this very
            // step, so the row count is the same as after an end token.
            if (generated.size() == kMaxTokens) return true;
            generated.push_back(candidate);
            step_input.assign(1, candidate);
            if (cancel_raised(context)) return std::unexpected(cancelled());
        }
    }
};

// Per 10 ms of the window: whether it sounds, that is, comes within 40 dB of the window's loudest 10 ms.
std::vector<bool> sounding_frames(std::span<const float> samples) {
    constexpr std::size_t kFrame = kRate / 100;
    // Rounds up, so a short tail gets its own entry: 330 samples make three, the last averaged
    // over its 10 samples.
    std::vector<float> power(samples.size() / kFrame + (samples.size() % kFrame != 0));
    float loudest = 0.0F;
    for (std::size_t f = 0; f < power.size(); ++f) {
        const auto frame = samples.subspan(f * kFrame, std::min(kFrame, samples.size() - f * kFrame));
        float sum = 0.0F;
        for (const float s : frame) sum += s * s;
        power[f] = sum / static_cast<float>(frame.size());
        loudest = std::max(loudest, power[f]);
    }
    std::vector<bool> sounding(power.size());
    // Power falls by a factor of 10000 over 40 dB. Without the test for a loudest above zero, pure
    // silence would count as sounding, since 0 >= 0.
    for (std::size_t f = 0; f < power.size(); ++f) sounding[f] = loudest > 0.0F && power[f] >= loudest * 1e-4F;
    return sounding;
}

// The attention's alignment gives a word after a pause the pause as well, so its caption would show
// before anyone speaks: a word that starts in quiet starts at the first sound after that, when that
// sound comes before the word's end. Answers the new start, in seconds from the window's start.
double start_at_sound(double start, double end, const std::vector<bool>& sounding) {
    // Written as negations so that a NaN on either side returns the start unchanged.
    if (!(start >= 0.0) || !(end > start)) return start;
    auto frame = static_cast<std::size_t>(start * 100.0);
    // A start beyond the last entry, or already in sound, stays as it is.
    if (frame >= sounding.size() || sounding[frame]) return start;
    while (frame < sounding.size() && !sounding[frame]) ++frame;
    const double sound = static_cast<double>(frame) / 100.0;
    // For a word from 1.25 to 2.0 s, a first sound at entry 150 moves the start to 1.5. With the
    // first sound at entry 210, after the word's end, it stays 1.25.
    return sound < end ? sound : start;
}

// Runs the encoder once and the decoder token by token, then aligns tokens with frames through the
// kept attention. Word times count from the window's start and are shifted to the job's time at
// the end.
Result<std::vector<Segment>> decode_window(const AudioWindow& window, const DecodeContext& context) {
    const auto& model = context.model;
    const std::uint64_t offset_ms = window.start * 1000 / kRate;
    const auto samples = std::span(window.samples).first(std::min(window.samples.size(), kWindowSamples));
    auto features = log_mel_spectrogram(model.mel, samples);
    const std::int64_t feature_shape[] = {1, static_cast<std::int64_t>(model.mel.bands()),
                                          static_cast<std::int64_t>(kFrames)};
    const auto input = VX_TRY(onnx::Tensor::floats(features, feature_shape));
    const onnx::NamedTensor encoder_inputs[] = {{"input_features", &input}};
    const std::string encoder_outputs[] = {"last_hidden_state"};
    auto encoded = VX_TRY(model.encoder.run(encoder_inputs, encoder_outputs));
    if (!encoded[0]) return std::unexpected(onnx::model_run_error("the encoder gave no hidden state"));
    if (cancel_raised(context)) return std::unexpected(cancelled());

    // The encoder gives 50 frames a second, one per 320 samples: 80000 samples make 250. The lower
    // bound leaves a window shorter than one frame with a column to align.
    const std::uint64_t frames = std::clamp<std::uint64_t>(window.samples.size() * 50 / kRate, 1, kMaxFrames);
    WindowDecoder decoder{.model = model, .hidden = *encoded[0], .frames = frames};
    // No tokens is a normal outcome: the window yields no words, and the alignment is not run on
    // an empty list.
    if (!VX_TRY(decoder.run(context))) return std::vector<Segment>{};

    // One more than the tokens, for the row of the prompt's last position, from which the first
    // token was predicted.
    const std::size_t rows = decoder.generated.size() + 1;
    for (auto& head : decoder.heads) {
        // Checked before the resize, which would otherwise fill missing rows with zeros and pass
        // them on as attention.
        if (head.size() < rows * frames)
            return std::unexpected(onnx::model_run_error("the decoder's cross-attention is short"));
        head.resize(rows * frames);
    }
    const auto jumps = align_token_times(decoder.heads, rows, frames);
    std::vector<Segment> segments;
    const auto sounding = sounding_frames(samples);
    for (const auto& word : timed_words(decoder.generated, model.tokens, jumps, model.language)) {
        const auto text = trimmed(word.text);
        // Keeps the rule that a segment's text is never empty. Times that are not finite would
        // otherwise saturate to the largest count.
        if (text.empty() || !std::isfinite(word.start) || !std::isfinite(word.duration)) continue;
        const double word_end = word.start + word.duration;
        const double word_start = start_at_sound(word.start, word_end, sounding);
        const std::uint64_t start = saturating_add(offset_ms, to_ms(word_start));
        const std::uint64_t end =
            std::max(saturating_add(start, to_ms(word_end - word_start)), saturating_add(start, 1));
        segments.push_back({std::string(text), start, end});
    }
    return segments;
}

}  // namespace

std::int64_t argmax_unsuppressed(std::span<const float> logits, bool first_step, const Generation& generation) {
    const std::int64_t eos = generation.eos_token_id;
    // Ids above the end token are never considered; a negative end token lifts that limit.
    const std::uint64_t limit = eos < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(eos);
    // The answer when no id qualifies, for empty logits or when the candidates are suppressed or
    // NaN: decoding then ends instead of picking an arbitrary token.
    std::int64_t best = eos < 0 ? -1 : eos;
    float best_value = -std::numeric_limits<float>::infinity();
    const auto listed = [](const std::vector<std::uint64_t>& list, std::uint64_t id) {
        return std::ranges::find(list, id) != list.end();
    };
    for (std::uint64_t id = 0; id < logits.size() && id <= limit; ++id) {
        const float value = logits[id];
        // Skips NaN and keeps the lower id on a tie. The lists are searched only for ids that
        // would win: for {1, 5, 5, 2} with end token 3 and id 1 suppressed, the answer is 2.
        if (!(value > best_value)) continue;
        if (listed(generation.suppress_tokens, id)) continue;
        if (first_step && listed(generation.begin_suppress_tokens, id)) continue;
        best = static_cast<std::int64_t>(id);
        best_value = value;
    }
    return best;
}

// Failure or cancellation in one window discards the words of the earlier ones too: the caller
// gets the whole list or an error.
Result<std::vector<Segment>> decode_segments(std::span<const AudioWindow> windows, DecodeContext& context) {
    std::vector<Segment> segments;
    for (const auto& window : windows) {
        if (cancel_raised(context)) return std::unexpected(cancelled());
        // A silent window runs no model but still moves the progress on.
        if (!window.samples.empty()) {
            auto found = VX_TRY(decode_window(window, context));
            segments.insert(segments.end(), std::make_move_iterator(found.begin()),
                            std::make_move_iterator(found.end()));
        }
        // Whole seconds and the rest are converted apart, so that multiplying by 1000 cannot
        // overflow: 24000 samples give 1000 + 500 = 1500 ms.
        const std::uint64_t done = saturating_add(window.start, window.length) / kRate * 1000 +
                                   saturating_add(window.start, window.length) % kRate * 1000 / kRate;
        context.done_ms = done;
        if (context.report)
            context.report(std::min(done, std::max<std::uint64_t>(context.total_ms, 1)), context.total_ms);
    }
    return segments;
}

}  // namespace vx::whisper
