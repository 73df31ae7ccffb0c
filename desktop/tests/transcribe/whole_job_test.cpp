// Whole jobs with nothing scripted: files made by the ffmpeg program, read through FFmpeg's libraries,
// decoded by the stand-in speech models (make_models.py) in ONNX Runtime, run by the program's job
// service. Built with the sanitizers, they watch every step of a real job, and of exit in the middle
// of one.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/src/models/models.hpp"
#include "desktop/src/transcribe/service.hpp"
#include "desktop/src/verified/verified.hpp"
#include "tests/support/command.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::whisper {
void PrintTo(const Segment& segment, std::ostream* out) {
    *out << '"' << segment.text << "\" " << segment.start_ms << "-" << segment.end_ms;
}
}  // namespace vx::whisper

namespace vx::transcribe {
namespace {

namespace fs = std::filesystem;

// The job service over one stand-in bundle, with the speech model's real steps and FFmpeg's reader.
class WholeJob : public ::testing::Test {
protected:
    void use_bundle(std::string_view variant) {
        const auto from = fs::path(VX_WHISPER_FIXTURES) / variant;
        fs::copy(from / "models", folder.path() / "models", fs::copy_options::recursive);
        auto manifest = models::read_manifest(test::read_file(from / "manifest.json"));
        ASSERT_TRUE(manifest) << manifest.error();
        verified::forget_checked_files();
        models = std::make_shared<models::Models>(models::ModelsConfig{
            .manifest = *manifest, .folder = folder.path() / "models", .remote = {}, .progress = {}, .monotonic = {}});
        service = std::make_unique<Transcriptions>(
            models, ModelSteps{.load = whisper::load_whisper, .decode = whisper::decode_segments},
            platform::media::open_sound_file);
    }

    fs::path make(std::string_view name, const std::string& arguments) {
        auto path = folder.path() / name;
        auto said =
            test::output_of(fmt::format("ffmpeg -nostdin -loglevel error -y {} '{}' 2>&1", arguments, path.string()));
        EXPECT_TRUE(fs::exists(path)) << said;
        return path;
    }

    test::TempFolder folder{"vx-whole-job"};
    std::shared_ptr<models::Models> models;
    std::unique_ptr<Transcriptions> service;
};

TEST_F(WholeJob, WordsAndProgressOfARecording) {
    use_bundle("default");
    auto file = make("speech.mp4", "-f lavfi -i sine=f=440:d=3:sample_rate=16000 -c:a aac");
    auto cancel = service->jobs().register_job("s");
    ASSERT_TRUE(cancel);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    auto words = service->run("s", *cancel, file, "en",
                              [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
    ASSERT_TRUE(words) << words.error().message;
    const std::vector<Segment> expected = {{"hello", 0, 1000}, {"world", 1000, 2000}};
    EXPECT_EQ(*words, expected);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> told = {{3000, 3000}, {3000, 3000}};
    EXPECT_EQ(reports, told);
    EXPECT_EQ(service->jobs().size(), 0u);
    EXPECT_EQ(models->in_use, 0u);
}

TEST_F(WholeJob, ExitInTheMiddleOfAJob) {
    // Five minutes whose every window runs the decoder to its token limit: far from done at the
    // first progress report.
    use_bundle("no_eos");
    auto file = make("long.mov", "-f lavfi -i sine=f=440:d=300:sample_rate=16000 -c:a pcm_s16le -f mov");
    auto cancel = service->jobs().register_job("t");
    ASSERT_TRUE(cancel);
    std::mutex lock;
    std::condition_variable changed;
    int reports = 0;
    std::promise<Result<std::vector<Segment>>> ended;
    service->start(
        "t", *cancel, file, "en",
        [&](std::uint64_t, std::uint64_t) {
            std::lock_guard hold(lock);
            ++reports;
            changed.notify_all();
        },
        [&](Result<std::vector<Segment>> result) { ended.set_value(std::move(result)); });
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::minutes(5), [&] { return reports > 0; }))
            << "no progress from the job";
    }
    service->stop();
    auto answer = ended.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "exit joined the job";
    EXPECT_EQ(answer.get().error(), failure(FailureKind::cancelled, "transcription cancelled"));
    EXPECT_EQ(service->jobs().size(), 0u);
    EXPECT_EQ(models->in_use, 0u);
    service.reset();
}

}  // namespace
}  // namespace vx::transcribe
