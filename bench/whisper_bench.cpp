// The speech model's own work beside the references it is built on, measured in the same run:
// - log-mel features of a 30 s window against 3,000 bare 400-point kissfft transforms (the transforms
//   the features need; goal: at most 2x), with numpy's float64 features of the same window beside;
// - the decoding loop's own time per token (everything of `decode_segments` but the features, the
//   encoder run and the decoder runs) against one run of a decoder shaped like the shipped one
//   (6 layers, 8 heads, width 512, 51,865 logits; goal: at most 0.2x). The parts are timed by a bare
//   run of the features and the encoder and a bare loop feeding the decoder the same inputs in the same
//   order, each round right after a whole decoding (wall time: the runtime works on its own threads).
#include <kiss_fft.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/figures.hpp"
#include "desktop/src/models/models.hpp"
#include "desktop/src/whisper/log_mel.hpp"
#include "desktop/src/whisper/model.hpp"
#include "tests/support/command.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace vx;
using Clock = std::chrono::steady_clock;

// Processor time of this thread: on a shared machine, wall time measures the others too.
double thread_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double wall_ms() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

double median_ms(int rounds, const std::function<double()>& clock, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double start = clock();
        work();
        times.push_back(clock() - start);
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

std::vector<float> noise(std::size_t count) {
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0F, 0.1F);
    std::vector<float> samples(count);
    for (auto& sample : samples) sample = normal(random);
    return samples;
}

void features_bench() {
    const auto samples = noise(whisper::kWindowSamples);
    const whisper::LogMel mel(80);
    std::vector<float> out;
    const double ours = median_ms(7, thread_ms, [&] { out = whisper::log_mel_spectrogram(mel, samples); });

    kiss_fft_cfg plan = kiss_fft_alloc(static_cast<int>(whisper::kFftLength), 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(whisper::kFftLength);
    std::vector<kiss_fft_cpx> spectrum(whisper::kFftLength);
    float sink = 0;
    const double bare = median_ms(7, thread_ms, [&] {
        for (std::size_t t = 0; t < whisper::kFrames; ++t) {
            for (std::size_t n = 0; n < whisper::kFftLength; ++n) in[n] = {samples[t * whisper::kHop + n], 0.0F};
            kiss_fft(plan, in.data(), spectrum.data());
            sink += spectrum[1].r;
        }
    });
    kiss_fft_free(plan);

    const test::TempFolder folder("vx-bench-mel");
    const auto path = folder.path() / "in.f32";
    test::write_file(path, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
    const auto numpy =
        test::output_of(fmt::format(
            "/usr/bin/python3 -c 'import sys, time, numpy; sys.path.insert(0, \"{}\"); import log_mel_reference as r; " "s = numpy.fromfile(\"{}\", dtype=numpy.float32); t = []\n" "for i in range(5):\n a = time.process_time(); r.features(s, 80); t.append(time.process_time() - a)\n" "print(sorted(t)[2] * 1000)' 2>&1",
            VX_WHISPER_TESTS, path.string()));
    std::printf(
        "log-mel of 30 s: %.1f ms; 3000 bare kissfft transforms: %.1f ms; ratio %.2fx (goal <= 2x); " "numpy float64: %s ms (checksum %g)\n",
        ours, bare, ours / bare, numpy.empty() ? "?" : numpy.substr(0, numpy.find('\n')).c_str(),
        static_cast<double>(sink + out[0]));
}

// The bare runtime's side of the comparisons: the encoder on a window's features, and decoder steps fed
// directly with the same inputs the decoding loop gives.
onnx::Tensor encode(const whisper::WhisperModel& model, std::span<const float> samples) {
    const auto features = whisper::log_mel_spectrogram(model.mel, samples);
    const std::int64_t feature_shape[] = {1, 80, 3000};
    const auto input = *onnx::Tensor::floats(features, feature_shape);
    const onnx::NamedTensor encoder_inputs[] = {{"input_features", &input}};
    const std::string encoder_outputs[] = {"last_hidden_state"};
    return std::move(*(*model.encoder.run(encoder_inputs, encoder_outputs))[0]);
}

struct BareDecoder {
    const whisper::WhisperModel& model;
    const onnx::Session& session;
    std::vector<std::string> names_first = {"logits"};  // logits, the whole cache, [cross-attention]
    std::vector<std::string> names_later = {"logits"};  // logits, the decoder half, [cross-attention]
    std::map<std::string, onnx::Tensor> past;

    BareDecoder(const whisper::WhisperModel& whisper, const onnx::Session& decoder, bool cross)
        : model(whisper), session(decoder) {
        for (std::uint64_t layer = 0; layer < model.config.decoder_layers; ++layer)
            for (const char* part : {"decoder", "encoder"})
                for (const char* kind : {"key", "value"}) {
                    names_first.push_back(fmt::format("present.{}.{}.{}", layer, part, kind));
                    if (std::string_view(part) == "decoder") names_later.push_back(names_first.back());
                }
        if (cross)
            for (const auto& [layer, head] : model.generation.alignment_heads) {
                names_first.push_back(fmt::format("cross_attentions.{}", layer));
                names_later.push_back(names_first.back());
            }
    }
    void reset() {
        const std::int64_t empty[] = {1, 8, 0, 64};
        for (std::uint64_t layer = 0; layer < model.config.decoder_layers; ++layer)
            for (const char* part : {"decoder", "encoder"})
                for (const char* kind : {"key", "value"})
                    past.insert_or_assign(fmt::format("past_key_values.{}.{}.{}", layer, part, kind),
                                          *onnx::Tensor::floats({}, empty));
    }
    // One run on the ids; the answered cache feeds the next. Answers the logits' last row.
    std::vector<float> step(std::span<const std::int64_t> ids, const onnx::Tensor& hidden, bool first) {
        const std::int64_t ids_shape[] = {1, static_cast<std::int64_t>(ids.size())};
        const auto id_tensor = *onnx::Tensor::int64s(ids, ids_shape);
        const bool flag_value[] = {!first};
        const std::int64_t flag_shape[] = {1};
        const auto flag = *onnx::Tensor::booleans(flag_value, flag_shape);
        std::vector<onnx::NamedTensor> inputs = {
            {"input_ids", &id_tensor}, {"encoder_hidden_states", &hidden}, {"use_cache_branch", &flag}};
        for (const auto& [name, tensor] : past) inputs.push_back({name, &tensor});
        const auto& names = first ? names_first : names_later;
        auto answered = *session.run(inputs, names);
        const auto logits = answered[0]->float_values();
        const auto row = logits.subspan(logits.size() - static_cast<std::size_t>(answered[0]->shape().back()));
        for (std::size_t k = 1; k < names.size(); ++k)
            if (names[k].starts_with("present."))
                past.insert_or_assign("past_key_values" + names[k].substr(7), std::move(*answered[k]));
        return {row.begin(), row.end()};
    }
};

// False when its figure is impossible.
bool decoding_bench() {
    const test::TempFolder folder("vx-bench-whisper");
    const auto said = test::output_of(fmt::format("/usr/bin/python3 {}/make_models.py {} {} 2>&1", VX_WHISPER_TESTS,
                                                  folder.path().string(), VX_ONNX_RUNTIME_FILE));
    if (!said.empty()) {
        std::printf("stand-in models could not be made: %s\n", said.c_str());
        return true;
    }
    const auto root = folder.path() / "base";
    auto manifest = models::read_manifest(test::read_file(root / "manifest.json"));
    auto state = std::make_shared<models::Models>(models::ModelsConfig{
        .manifest = *manifest, .folder = root / "models", .remote = {}, .progress = {}, .monotonic = {}});
    auto loaded = whisper::load_whisper(*state, "en");
    if (!loaded) {
        std::printf("the base-shaped model did not load: %s\n", loaded.error().message.c_str());
        return true;
    }
    const auto& model = **loaded;

    // 6 s of sound: the stand-in speaks 40 words of 120 ms.
    std::vector<float> samples(std::size_t{6} * 16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000));
    const whisper::AudioWindow windows[] = {{samples, 0, samples.size()}};
    std::atomic<bool> cancel{false};
    std::uint64_t done = 0;
    const whisper::ProgressReporter report = [](std::uint64_t, std::uint64_t) {};
    std::size_t words = 0;
    const auto run_whole = [&] {
        whisper::DecodeContext context{
            .cancel = cancel, .model = model, .done_ms = done, .report = report, .total_ms = 6000};
        words = whisper::decode_segments(windows, context).value_or(std::vector<whisper::Segment>{}).size();
    };

    // The same work without the loop: the features, the encoder, then the decoder steps fed directly.
    std::optional<onnx::Tensor> hidden;
    const auto run_features_and_encoder = [&] { hidden = encode(model, samples); };

    BareDecoder bare(model, model.decoder, true);
    std::size_t steps = 0;
    const auto run_decoder = [&] {
        bare.reset();
        std::vector<std::int64_t> ids(model.prompt.begin(), model.prompt.end());
        steps = 0;
        for (std::size_t step = 0; step <= words; ++step) {
            (void)bare.step(ids, *hidden, step == 0);
            ids.assign(1, 2);
            ++steps;
        }
    };

    // Paired rounds: the whole decoding, then its parts, so that a change of the machine's load between
    // them falls on both; the medians of each and of the per-round differences are reported.
    run_whole();
    std::vector<double> wholes, parts, decoders, owns;
    for (int round = 0; round < 9; ++round) {
        double start = wall_ms();
        run_whole();
        const double whole = wall_ms() - start;
        start = wall_ms();
        run_features_and_encoder();
        const double before = wall_ms() - start;
        start = wall_ms();
        run_decoder();
        const double decoder = wall_ms() - start;
        wholes.push_back(whole);
        parts.push_back(before);
        decoders.push_back(decoder);
        owns.push_back(whole - before - decoder);
    }
    const auto median = [](std::vector<double> values) {
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    const double whole = median(wholes);
    const double mel_ms = median(parts);
    const double decoder_ms = median(decoders);
    const double per_run = decoder_ms / static_cast<double>(steps);
    const double own = median(owns) / static_cast<double>(steps);
    if (!bench::possible_difference("the loop's own time per token", own, "ms")) return false;
    std::printf(
        "decoding %zu words: whole %.1f ms = features and encoder %.1f + %zu decoder runs %.1f + loop; " "loop's own time per token %.3f ms vs one base-shaped decoder run %.3f ms: ratio %.3fx (goal <= 0.2x)\n",
        words, whole, mel_ms, steps, decoder_ms, own, per_run, own / per_run);
    return true;
}

double process_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// 60 s of espeak-ng speech at 16 kHz, as the transcription job hands it to the model.
std::vector<float> spoken_minute(const std::filesystem::path& folder) {
    const auto wav = folder / "speech.wav";
    const auto raw = folder / "speech.f32";
    const std::string text =
        "The morning train was late again, so we walked to the office together. Please send me the report "
        "before the meeting starts tomorrow afternoon. When the old bridge over the river was closed for "
        "repairs, everyone in the small town had to drive around the hills to reach the market. The council "
        "decided to run a free bus twice a day until the work was done. Thank you for listening, and have a "
        "good evening. ";
    (void)test::output_of(
        fmt::format("espeak-ng -v en-us -s 150 -w '{}' '{}{}{}' 2>&1", wav.string(), text, text, text));
    (void)test::output_of(
        fmt::format("ffmpeg -nostdin -loglevel error -y -i '{}' -t 60 -ar 16000 -ac 1 -f f32le '{}' 2>&1", wav.string(),
                    raw.string()));
    const auto bytes = test::read_file(raw);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    samples.resize(std::size_t{60} * 16000, 0.0F);
    return samples;
}

// Transcription of a minute of real speech with the published Whisper files (fetched by the tests into
// the build tree's model cache) against the bare runtime on the same files and features: the same
// encoder runs and a plain greedy loop over the unmodified decoder file. Processor time of the whole
// process, since the runtime works on its own threads; the real-time factor is wall time over 60 s.
void real_model_bench() {
    const std::filesystem::path cache = VX_MODEL_CACHE;
    const auto folder = cache / "data/com.vestrolux.desktop/models";
    if (const auto downloads = cache / "downloads.txt"; std::filesystem::exists(downloads))
        std::printf("downloads of the tests: %s", test::read_file(downloads).c_str());
    auto manifest = models::read_manifest(models::builtin_manifest_text());
    auto state = std::make_shared<models::Models>(
        models::ModelsConfig{.manifest = *manifest, .folder = folder, .remote = {}, .progress = {}, .monotonic = {}});
    if (!models::bundle_on_disk(*state, models::Bundle::speech)) {
        std::printf("real Whisper: the speech bundle is not in %s (run models_real_fetch first)\n",
                    folder.string().c_str());
        return;
    }
    auto loaded = whisper::load_whisper(*state, "en");
    if (!loaded) {
        std::printf("real Whisper did not load: %s\n", loaded.error().message.c_str());
        return;
    }
    const auto& model = **loaded;
    const test::TempFolder scratch("vx-bench-real-whisper");
    const auto samples = spoken_minute(scratch.path());
    const std::span<const float> all(samples);
    const whisper::AudioWindow windows[] = {
        {std::vector<float>(all.begin(), all.begin() + whisper::kWindowSamples), 0, whisper::kWindowSamples},
        {std::vector<float>(all.begin() + whisper::kWindowSamples, all.end()), whisper::kWindowSamples,
         whisper::kWindowSamples}};

    std::atomic<bool> cancel{false};
    std::uint64_t done = 0;
    const whisper::ProgressReporter report = [](std::uint64_t, std::uint64_t) {};
    std::size_t words = 0;
    const auto ours = [&] {
        whisper::DecodeContext context{
            .cancel = cancel, .model = model, .done_ms = done, .report = report, .total_ms = 60000};
        words = whisper::decode_segments(windows, context).value_or(std::vector<whisper::Segment>{}).size();
    };

    auto file = models::open_model_file(*state, whisper::kDecoderFile);
    auto bare_decoder = onnx::Session::load(
        file->get(),
        onnx::SessionSettings{.threads = onnx::model_threads(), .memory_pattern = true, .optimization_level = 3});
    if (!bare_decoder) {
        std::printf("the bare decoder did not load: %s\n", bare_decoder.error().message.c_str());
        return;
    }
    BareDecoder plain(model, *bare_decoder, false);
    std::size_t bare_tokens = 0;
    const auto bare = [&] {
        bare_tokens = 0;
        for (const auto& window : windows) {
            const auto hidden = encode(model, window.samples);
            plain.reset();
            std::vector<std::int64_t> ids(model.prompt.begin(), model.prompt.end());
            for (std::size_t step = 0; step <= whisper::kMaxTokens; ++step) {
                const auto row = plain.step(ids, hidden, step == 0);
                const auto token = whisper::argmax_unsuppressed(row, step == 0, model.generation);
                if (token == model.generation.eos_token_id) break;
                ++bare_tokens;
                ids.assign(1, token);
            }
        }
    };
    ours();
    bare();
    std::vector<double> ratios, ours_cpu, bare_cpu, walls;
    for (int round = 0; round < 3; ++round) {
        double cpu = process_ms();
        double wall = wall_ms();
        ours();
        const double our_cpu = process_ms() - cpu;
        walls.push_back(wall_ms() - wall);
        cpu = process_ms();
        bare();
        const double bare_ms = process_ms() - cpu;
        ours_cpu.push_back(our_cpu);
        bare_cpu.push_back(bare_ms);
        ratios.push_back(our_cpu / bare_ms);
    }
    const auto median = [](std::vector<double> values) {
        std::ranges::sort(values);
        return values[values.size() / 2];
    };
    std::printf(
        "real Whisper base, 60 s of speech (%zu words, %zu tokens bare): ours %.0f ms CPU vs bare runtime %.0f ms CPU: " "ratio %.3fx (goal <= 1.1x); real-time factor %.3f (%.0f ms wall)\n",
        words, bare_tokens, median(ours_cpu), median(bare_cpu), median(ratios), median(walls) / 60000.0, median(walls));
}

}  // namespace

int main() {
    try {
        features_bench();
        const bool possible = decoding_bench();
        real_model_bench();
        if (!possible) return 1;
    } catch (const std::exception& error) {
        std::printf("bench_whisper stopped: %s\n", error.what());
        return 1;
    }
    return 0;
}
