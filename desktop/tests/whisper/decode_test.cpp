#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/crypto/sha256.hpp"
#include "desktop/src/models/models.hpp"
#include "desktop/src/verified/verified.hpp"
#include "desktop/src/whisper/model.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::whisper {
namespace {

namespace fs = std::filesystem;
}  // namespace

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of Segment itself; inside the unnamed namespace it would not be found. A failed comparison then
// shows a segment as "hello" 30000-31000.
void PrintTo(const Segment& segment, std::ostream* out) {
    *out << '"' << segment.text << "\" " << segment.start_ms << "-" << segment.end_ms;
}

namespace {

// One stand-in bundle (see make_models.py), copied so that a test may change or lose its files.
class Bundle {
public:
    // folder_ is built before this body runs, so the variant's content goes into a folder that
    // already exists. Symbolic links are copied as links, which is why models() has to tell them
    // from plain files.
    explicit Bundle(std::string_view variant) {
        fs::copy(fs::path(VX_WHISPER_FIXTURES) / variant, folder_.path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    // The models state over the bundle, its manifest listing the files as they are now on disk.
    std::shared_ptr<models::Models> models(bool refresh_manifest = false) {
        // The manifest is parsed afresh from the copied folder on each call. A refresh changes
        // only this parsed value and never the file, so a later call without refresh lists the
        // original sizes and hashes again.
        auto manifest = nlohmann::json::parse(test::read_file(folder_.path() / "manifest.json"));
        if (refresh_manifest) {
            for (auto& file : manifest["files"]) {
                const auto path = folder_.path() / "models" / file["download"].get<std::string>();
                // A link or a removed file keeps the size and hash it was listed with, so a test
                // can delete one file and still refresh the entries of the others.
                if (fs::is_symlink(path) || !fs::exists(path)) continue;
                const auto bytes = test::read_file(path);
                file["bytes"] = bytes.size();
                file["sha256"] = crypto::sha256_hex(bytes);
            }
        }
        auto read = models::read_manifest(manifest.dump());
        EXPECT_TRUE(read) << read.error();
        // This runs on each call to models(), so after the edits a test has made to the files and
        // before load_whisper looks at them. A test that edits files has to call models() after
        // the edit.
        verified::forget_checked_files();
        return std::make_shared<models::Models>(models::ModelsConfig{
            .manifest = *read, .folder = folder_.path() / "models", .remote = {}, .progress = {}, .monotonic = {}});
    }

    fs::path file(std::string_view name) const { return folder_.path() / "models" / name; }
    const fs::path& root() const { return folder_.path(); }

private:
    // The copied files live in this folder, so the Bundle must stay in scope while a test still
    // loads or checks files through its paths.
    test::TempFolder folder_{"vx-whisper"};
};

// `seconds` of a 440 Hz tone, loud enough to count as sound.
std::vector<float> tone(double seconds) {
    // There are 16,000 samples to a second, so tone(3.0) holds 48,000.
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000));
    return samples;
}

// The length is read before the samples are moved away, because the moved vector no longer has it.
// Start and length count samples: window_at(480000, tone(3.0)) covers 480,000 to 528,000, which is
// 30 s to 33 s.
AudioWindow window_at(std::uint64_t start, std::vector<float> samples) {
    const auto length = samples.size();
    return {std::move(samples), start, length};
}

// The outcome of one decode together with every (done, total) pair reported on the way, in order.
// Reports made before a failure are kept, so a test can see how far the decode came.
struct Run {
    Result<std::vector<Segment>> segments;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
};

// Each call starts with its own progress count of 0 and a clear cancel flag, so runs do not affect
// each other. Only whether cancel_after_report is null matters; the value it points to is not
// read.
Run decode(const WhisperModel& model, std::span<const AudioWindow> windows, std::uint64_t total_ms,
           std::atomic<bool>* cancel_after_report = nullptr) {
    std::atomic<bool> cancel{false};
    std::uint64_t done = 0;
    Run run;
    const ProgressReporter report = [&](std::uint64_t now, std::uint64_t total) {
        run.reports.emplace_back(now, total);
        // The flag is set from inside the report, so the cancel always falls just after a window
        // was counted and the test does not depend on timing.
        if (cancel_after_report) cancel = true;
    };
    DecodeContext context{.cancel = cancel, .model = model, .done_ms = done, .report = report, .total_ms = total_ms};
    run.segments = decode_segments(windows, context);
    return run;
}

// A failed load is recorded here with its message and gives null, so callers follow up with
// ASSERT_TRUE to stop before they use the model. The models state is a temporary of the first
// statement, and the model is used after it is gone.
std::shared_ptr<const WhisperModel> loaded(Bundle& bundle, std::string_view language = "en") {
    auto model = load_whisper(*bundle.models(), language);
    EXPECT_TRUE(model) << model.error().message;
    return model ? *model : nullptr;
}

TEST(LoadWhisper, PromptTokensAndTheLoadLine) {
    const test::TempFolder logs("vx-whisper-log");
    // The capture has to exist before the model is loaded, since the line looked for below is
    // written during the load.
    const test::LogCapture log(logs.path());
    Bundle bundle("default");
    const auto model = loaded(bundle);
    ASSERT_TRUE(model);
    // The second place holds the language token: 52 for "en" here, and 53 for "de" further down.
    EXPECT_EQ(model->prompt, (std::array<std::int64_t, 4>{51, 52, 54, 56}));
    EXPECT_EQ(model->mel.bands(), 80u);
    EXPECT_EQ(model->language, "en");
    const auto german = loaded(bundle, "de");
    ASSERT_TRUE(german);
    EXPECT_EQ(german->prompt[1], 53);
    const auto text = log.text();
    // The search text ends just before the elapsed time, which differs from run to run.
    EXPECT_NE(text.find("[vestrolux_lib::transcribe::windows][INFO] transcribe: Whisper loaded in "), std::string::npos)
        << text;
}

// Each block takes a fresh Bundle, so one block's edits cannot cause the next one's failure. Where
// several things are wrong at once, the failure that comes back shows which check runs first.
TEST(LoadWhisper, Refusals) {
    {
        // The language is checked before any other file is read.
        Bundle bundle("default");
        // With both files gone, reading either one first would give a failure about the file
        // instead of the unsupported language.
        fs::remove(bundle.file(kConfigFile));
        fs::remove(bundle.file(kTokenizerFile));
        const auto failed = load_whisper(*bundle.models(), "xx");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), failure(FailureKind::unsupported, "xx cannot be recognised by this model"));
    }
    {
        // No transcribe task: refused before the model configuration is read.
        Bundle bundle("default");
        auto generation = nlohmann::json::parse(test::read_file(bundle.file(kGenerationFile)));
        generation["task_to_id"].erase("transcribe");
        test::write_file(bundle.file(kGenerationFile), generation.dump());
        fs::remove(bundle.file(kConfigFile));
        // The manifest is refreshed because the edited file has a new size and hash; without that
        // the load would stop at the changed file and not reach the task lookup. The removed
        // configuration is passed over by the refresh.
        const auto failed = load_whisper(*bundle.models(true), "en");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), failure(FailureKind::invalid, "the model has no transcribe task"));
    }
    {
        Bundle bundle("default");
        // Two fields are left out here, decoder_attention_heads and d_model, and the message names
        // the first of them.
        test::write_file(bundle.file(kConfigFile), R"({"num_mel_bins": 80, "decoder_layers": 2})");
        const auto failed = load_whisper(*bundle.models(true), "en");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, FailureKind::json);
        EXPECT_NE(failed.error().message.find("missing field `decoder_attention_heads`"), std::string::npos);
    }
    {
        // A missing decoder is the runtime's failure, after the encoder was made (and released).
        Bundle bundle("default");
        fs::remove(bundle.file(kDecoderFile));
        const auto failed = load_whisper(*bundle.models(), "en");
        ASSERT_FALSE(failed);
        // The system's text is the same as for the missing configuration in the next block, but
        // here it comes wrapped by model_run_error instead of as an io failure.
        EXPECT_EQ(failed.error(), onnx::model_run_error("No such file or directory (os error 2)"));
    }
    {
        // A missing configuration file is the system's failure.
        Bundle bundle("default");
        fs::remove(bundle.file(kConfigFile));
        const auto failed = load_whisper(*bundle.models(), "en");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), failure(FailureKind::io, "No such file or directory (os error 2)"));
    }
}

TEST(LoadWhisper, AChangedByteOfTheRightSizeIsNotLoaded) {
    // Files were only size-checked: a damaged decoder of the same size went to the runtime.
    Bundle bundle("default");
    auto bytes = test::read_file(bundle.file(kDecoderFile));
    // Flipping the lowest bit of the middle byte always changes the content and leaves the size
    // alone, so only the hash can tell.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    test::write_file(bundle.file(kDecoderFile), bytes);
    // No refresh here: the manifest has to keep the hash of the undamaged decoder, or the changed
    // file would count as the expected one.
    const auto models = bundle.models();
    EXPECT_TRUE(models::bundle_on_disk(*models, models::Bundle::speech));  // status stays size-only
    const auto failed = load_whisper(*models, "en");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              failure(FailureKind::verify, "whisper-base-v1-decoder-int8.onnx is not the expected file"));
    // The refused load also removes the file from disk.
    EXPECT_FALSE(fs::exists(bundle.file(kDecoderFile)));
}

TEST(DecodeSegments, WordsAndTimesOfTheStandInModel) {
    Bundle bundle("default");
    const auto model = loaded(bundle);
    ASSERT_TRUE(model);
    // The second window starts at 30 s; the stand-in's words run 1 s each from its start.
    const AudioWindow windows[] = {window_at(0, {}), {{}, 0, 0}, window_at(480000, tone(3.0))};
    // Only the first window, which has neither samples nor length, is passed; it gives an empty
    // list and no failure.
    const auto run = decode(*model, std::span(windows).subspan(0, 1), 33000);
    ASSERT_TRUE(run.segments);
    EXPECT_TRUE(run.segments->empty());
    // The first window spans 480,000 samples of time but carries none, so it adds progress and no
    // words.
    const AudioWindow spoken[] = {{{}, 0, 480000}, window_at(480000, tone(3.0))};
    const auto words = decode(*model, spoken, 33000);
    ASSERT_TRUE(words.segments) << words.segments.error().message;
    const std::vector<Segment> expected = {{"hello", 30000, 31000}, {"world", 31000, 32000}};
    EXPECT_EQ(*words.segments, expected);
    // One report per window, in milliseconds at 16 samples each: 480,000 / 16 = 30,000, then
    // 48,000 / 16 = 3,000 more makes 33,000.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> reports = {{30000, 33000}, {33000, 33000}};
    EXPECT_EQ(words.reports, reports);
}

TEST(DecodeSegments, ATenMillisecondWindowUsesOneFrame) {
    // One frame: every row meets at its first jump, so each word lasts 0 and ends 1 ms after it starts.
    Bundle bundle("default");
    const auto model = loaded(bundle);
    ASSERT_TRUE(model);
    // 160 samples are 10 ms, and the start at sample 16,000 puts both words at 1,000 ms.
    const AudioWindow windows[] = {window_at(16000, std::vector<float>(160, 0.5F))};
    const auto run = decode(*model, windows, 1010);
    ASSERT_TRUE(run.segments) << run.segments.error().message;
    const std::vector<Segment> expected = {{"hello", 1000, 1001}, {"world", 1000, 1001}};
    EXPECT_EQ(*run.segments, expected);
}

TEST(LoadWhisper, TwoJobsTogetherLoadTheirOwnSessions) {
    Bundle bundle("default");
    const auto models = bundle.models();
    // Both results start as failures, so a thread that did not store its model would be caught by
    // the assertions below.
    Result<std::shared_ptr<const WhisperModel>> first = std::unexpected(CommandFailure{});
    Result<std::shared_ptr<const WhisperModel>> second = std::unexpected(CommandFailure{});
    {
        // The inner scope joins both threads when it closes, so first and second are fully written
        // before they are read. Each thread writes only its own result; the models state is the
        // one thing they share.
        std::jthread a([&] { first = load_whisper(*models, "en"); });
        std::jthread b([&] { second = load_whisper(*models, "de"); });
    }
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_NE(first->get(), second->get());
    const AudioWindow windows[] = {window_at(0, tone(3.0))};
    EXPECT_EQ(decode(**first, windows, 3000).segments, decode(**second, windows, 3000).segments);
}

// Each variant is a bundle whose decoder forces one rule of the greedy choice. The expected words
// are empty where the first choice is already end of text.
TEST(DecodeSegments, GreedyChoicesAndEndings) {
    struct Case {
        const char* variant;
        double seconds;
        std::vector<Segment> expected;
    };
    const Case cases[] = {
        // The first step may not choose " never"; the next best, " hi", starts the window.
        {"begin_suppressed", 4.0, {{"hi", 0, 1000}, {"there.", 1000, 2000}}},
        // End of text at once: no words, no failure.
        {"eos_first", 2.0, {}},
        // Every logit not a number: none wins, so end of text.
        {"nan_logits", 2.0, {}},
    };
    for (const auto& [variant, seconds, expected] : cases) {
        Bundle bundle(variant);
        const auto model = loaded(bundle);
        ASSERT_TRUE(model) << variant;
        const AudioWindow windows[] = {window_at(0, tone(seconds))};
        const auto run = decode(*model, windows, static_cast<std::uint64_t>(seconds * 1000));
        ASSERT_TRUE(run.segments) << variant << ": " << run.segments.error().message;
        EXPECT_EQ(*run.segments, expected) << variant;
        // The single window is reported once even when it gave no words.
        EXPECT_EQ(run.reports.size(), 1u) << variant;
    }
}

TEST(DecodeSegments, AWindowWithoutEndOfTextStopsAfter224Tokens) {
    Bundle bundle("no_eos");
    const auto model = loaded(bundle);
    ASSERT_TRUE(model);
    // A full 30 s window leaves room for all the words: the last one ends at 224 * 120 = 26,880
    // ms.
    const AudioWindow windows[] = {window_at(0, tone(30.0))};
    const auto run = decode(*model, windows, 30000);
    ASSERT_TRUE(run.segments) << run.segments.error().message;
    ASSERT_EQ(run.segments->size(), 224u);
    // 6 frames (120 ms) per word, timed from 225 attention rows.
    EXPECT_EQ(run.segments->front(), (Segment{"la", 0, 120}));
    EXPECT_EQ(run.segments->back(), (Segment{"la", std::uint64_t{223} * 120, std::uint64_t{224} * 120}));
}

TEST(DecodeSegments, ModelFailures) {
    const std::pair<const char*, const char*> cases[] = {
        {"no_hidden_state", "the encoder gave no hidden state"},
        {"no_logits", "the decoder gave no logits"},
        {"no_cross_attention", "the decoder gave no cross-attention"},
        {"no_cache", "the decoder gave no cache"},
        // A batch of 0, and fewer positions than the tokens fed, were read past the output's end.
        {"empty_batch", "the decoder's cross-attention has an unexpected shape"},
        {"short_positions", "the decoder's cross-attention has an unexpected shape"},
    };
    for (const auto& [variant, text] : cases) {
        Bundle bundle(variant);
        // Every one of these bundles loads; the fault in its outputs is found only when the model
        // is run.
        const auto model = loaded(bundle);
        ASSERT_TRUE(model) << variant;
        const AudioWindow windows[] = {window_at(0, tone(3.0))};
        const auto run = decode(*model, windows, 3000);
        ASSERT_FALSE(run.segments) << variant;
        EXPECT_EQ(run.segments.error().message, onnx::model_run_error(text).message) << variant;
        EXPECT_EQ(run.segments.error().kind, FailureKind::capture) << variant;
        // A window is reported only once it has been decoded, so a failure in the first one leaves
        // no report.
        EXPECT_TRUE(run.reports.empty()) << variant;
    }
}

TEST(DecodeSegments, CancelEndsBetweenModelRuns) {
    Bundle bundle("default");
    const auto model = loaded(bundle);
    ASSERT_TRUE(model);
    // The first window is 16,000 samples long without any sound, so it is reported as 1,000 of
    // 4,000 ms. That report sets the cancel flag, and the 3 s of tone after it gives neither words
    // nor a second report.
    const AudioWindow windows[] = {{{}, 0, 16000}, window_at(16000, tone(3.0))};
    std::atomic<bool> cancel_after_first{true};
    const auto run = decode(*model, windows, 4000, &cancel_after_first);
    ASSERT_FALSE(run.segments);
    EXPECT_EQ(run.segments.error(), failure(FailureKind::cancelled, "transcription cancelled"));
    EXPECT_EQ(run.reports, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1000, 4000}}));
}

TEST(ArgmaxUnsuppressed, Choices) {
    Generation generation;
    // End of text is the highest id that may be chosen here, so of six logits only ids 0 to 4
    // compete. It is also the answer when nothing wins, as with an empty row or one of only NaN.
    generation.eos_token_id = 4;
    generation.suppress_tokens = {1};
    generation.begin_suppress_tokens = {2};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> logits;
        bool first;
        std::int64_t chosen;
    };
    const Case cases[] = {
        {{0, 9, 8, 7, 1, 99}, false, 2},  // 1 suppressed; 5 lies past end of text
        {{0, 9, 8, 7, 1, 99}, true, 3},   // 2 begin-suppressed at the first step only
        {{5, 0, 0, 5, 0}, false, 0},      // the first of equal maxima
        {{nan, nan, nan, nan, nan}, false, 4}, {{nan, 0, 0, 3, 0}, false, 3}, {{}, false, 4},
    };
    for (const auto& [logits, first, chosen] : cases) EXPECT_EQ(argmax_unsuppressed(logits, first, generation), chosen);
    // A negative end of text does not cut the row short: all three logits compete, and the
    // largest, at id 2, is chosen. Id 2 is begin-suppressed, which does not count past the first
    // step.
    generation.eos_token_id = -1;
    const float row[] = {1, 2, 3};
    EXPECT_EQ(argmax_unsuppressed(row, false, generation), 2);
}

}  // namespace
}  // namespace vx::whisper
