// The job registry and the worker over a scripted sound reader and a scripted model: refusals, the
// container check, edits per track, totals, progress, cancel, and the lease on the model files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "common/crypto/sha256.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/models/models.hpp"
#include "desktop/src/transcribe/job.hpp"
#include "desktop/src/transcribe/service.hpp"
#include "desktop/src/transcribe/setup.hpp"
#include "desktop/tests/fmp4/box_builder.hpp"
#include "desktop/tests/transcribe/sound_shapes.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

// This program never links the speech model module: an empty stand-in lets the fake loader hand out
// a model the fake decoder never looks into.
namespace vx::whisper {
class WhisperModel {};
}  // namespace vx::whisper

namespace vx::transcribe {
namespace {

namespace fs = std::filesystem;
using fmp4::Bytes;
using fmp4::operator+;
using fmp4::test::box;
using fmp4::test::bytes_of;
using fmp4::test::full_box;
using fmp4::test::u32;
using platform::media::MediaResult;
using platform::media::SoundPiece;
using Samples = test::Samples;

// A track that hands out its scripted pieces, then the end.
class ScriptedTrack final : public platform::media::SoundTrack {
public:
    ScriptedTrack(std::uint32_t rate, std::uint32_t channels, std::deque<SoundPiece> pieces)
        : rate_(rate), channels_(channels), pieces_(std::move(pieces)) {}
    std::uint32_t rate() const override { return rate_; }
    std::uint32_t channels() const override { return channels_; }
    MediaResult<SoundPiece> read() override {
        // An empty queue answers the end on every further read, so reading past the end is
        // harmless.
        if (pieces_.empty()) return SoundPiece{.end_of_stream = true};
        auto piece = std::move(pieces_.front());
        pieces_.pop_front();
        return piece;
    }

private:
    std::uint32_t rate_, channels_;
    std::deque<SoundPiece> pieces_;
};

// One track as plain data, mono at 16 kHz unless a test says otherwise, which is the rate the mix
// comes out at.
struct TrackScript {
    std::uint32_t rate = 16000, channels = 1;
    std::deque<SoundPiece> pieces;
};

class ScriptedFile final : public platform::media::SoundFile {
public:
    ScriptedFile(std::vector<TrackScript> tracks, std::uint64_t total_ms)
        : tracks_(std::move(tracks)), total_(total_ms) {}
    std::size_t track_count() const override { return tracks_.size(); }
    std::uint64_t total_ms() const override { return total_; }
    // The pieces are copied into the new track, so opening a track again starts it from its first
    // piece.
    MediaResult<std::unique_ptr<platform::media::SoundTrack>> open_track(std::size_t i, bool) override {
        return std::make_unique<ScriptedTrack>(tracks_[i].rate, tracks_[i].channels, tracks_[i].pieces);
    }

private:
    std::vector<TrackScript> tracks_;
    std::uint64_t total_;
};

// Captures the scripts by value, as callers pass temporaries, and builds a new file on each call,
// so one opener can serve several runs. The descriptor is ignored: the bytes on disk matter only
// to the container check and the edit lists, while the sound comes from the script.
OpenSound scripted(const std::vector<TrackScript>& tracks, std::uint64_t total_ms) {
    return [=](const std::shared_ptr<const UniqueFd>&) -> MediaResult<std::unique_ptr<platform::media::SoundFile>> {
        return std::make_unique<ScriptedFile>(tracks, total_ms);
    };
}

SoundPiece piece(Samples samples, std::optional<std::int64_t> time) {
    return {.end_of_stream = false, .has_samples = true, .time = time, .interleaved = std::move(samples)};
}

// A sound track with just the boxes these tests need. In hdlr the handler type "soun" follows one
// zero field and marks the track as sound; in mdhd the third field is the media timescale, 16000
// units a second. An empty elst leaves out the edts box, so the track has no edit.
Bytes sound_trak(const Bytes& elst) {
    auto hdlr = full_box("hdlr", 0, 0, u32(0) + bytes_of("soun") + u32(0) + u32(0) + u32(0));
    auto mdhd = full_box("mdhd", 0, 0, u32(0) + u32(0) + u32(16000) + u32(0) + u32(0));
    return box("trak", box("mdia", mdhd + hdlr) + (elst.empty() ? Bytes{} : box("edts", elst)));
}
// One edit: the entry count, the duration in movie units, the media start and the rate, where
// 0x10000 is 1.0 in 16.16 fixed point. A media start of -1 becomes 0xFFFFFFFF, which marks an
// empty edit.
Bytes elst_of(std::uint32_t segment_ms, std::int32_t media) {
    return full_box("elst", 0, 0, u32(1) + u32(segment_ms) + u32(static_cast<std::uint32_t>(media)) + u32(0x10000));
}
// An MP4 head and movie box with the given sound tracks (movie timescale 1000).
std::string recording(const std::vector<Bytes>& traks, std::string_view brand = "isom") {
    // MP4 numbers are big-endian, so bytes 14 and 15 give 0x03E8 = 1000. With that timescale the
    // durations in elst are plain milliseconds.
    Bytes mvhd(96, 0);
    mvhd[15] = 0xE8;  // timescale 1000 at byte 12
    mvhd[14] = 0x03;
    Bytes movie = box("mvhd", mvhd);
    for (const auto& t : traks) movie = movie + t;
    auto bytes = box("ftyp", bytes_of(brand) + u32(0)) + box("moov", movie);
    return {bytes.begin(), bytes.end()};
}

// What the fakes saw. Nothing resets it within a test, so a second run adds to the counts and
// lists of the first.
struct ModelRuns {
    int loads = 0;
    std::vector<whisper::AudioWindow> windows;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
};

class JobTest : public ::testing::Test {
protected:
    // The manifest describes exactly the file written below: five bytes, with the hash taken from
    // the same string. A change to the bytes must keep the size of 5 in step.
    void SetUp() override {
        std::string bytes = "model";
        auto manifest = models::read_manifest(fmt::format(
            R"({{"files": [{{"download": "s.onnx", "bytes": 5, "sha256": "{}"}}], "bundles": {{"speech": ["s.onnx"], "subject": []}}}})",
            crypto::sha256_hex(bytes)));
        ASSERT_TRUE(manifest) << manifest.error();
        models = std::make_shared<models::Models>(
            models::ModelsConfig{.manifest = *manifest, .folder = folder.path() / "models"});
        fs::create_directories(models->folder());
        vx::test::write_file(models->folder() / "s.onnx", bytes);
    }

    // A model whose every window becomes one word "w<start>" and reports like the real one.
    ModelSteps steps() {
        // Both steps hold the fixture by pointer, so they must not be used after the test has
        // ended.
        return {.load = [this](const models::Models&,
                               std::string_view) -> Result<std::shared_ptr<const whisper::WhisperModel>> {
                    ++runs.loads;
                    return std::make_shared<const whisper::WhisperModel>();
                },
                .decode = [this](std::span<const whisper::AudioWindow> windows,
                                 whisper::DecodeContext& context) -> Result<std::vector<whisper::Segment>> {
                    std::vector<whisper::Segment> out;
                    for (const auto& w : windows) {
                        // Looked at before each window, so a flag raised before the start leaves
                        // no window recorded.
                        if (context.cancel.load())
                            return std::unexpected(failure(FailureKind::cancelled, "transcription cancelled"));
                        runs.windows.push_back(w);
                        // At 16 kHz a millisecond is 16 samples: a window that ends at sample
                        // 72000 gives 4500 ms.
                        context.done_ms = (w.start + w.length) / 16;
                        context.report(context.done_ms, context.total_ms);
                        // A window without samples still moves the progress on but gives no word.
                        if (!w.samples.empty())
                            out.push_back({fmt::format("w{}", w.start), w.start / 16, w.start / 16 + 1});
                    }
                    return out;
                }};
    }

    Result<std::vector<whisper::Segment>> run(const fs::path& file, const OpenSound& open, CancelFlag cancel = {}) {
        // An empty flag means the test does not cancel; the run still needs a real one to look at.
        if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
        // Every pair that passes the reporter is kept, so the tests see what a listener would get,
        // not what the decoder handed in.
        auto report =
            whisper::ProgressReporter([this](std::uint64_t d, std::uint64_t t) { runs.reports.emplace_back(d, t); });
        return run_transcription(*models, file, "en", cancel, report, steps(), open);
    }

    fs::path put(std::string_view name, std::string_view bytes) {
        auto path = folder.path() / name;
        vx::test::write_file(path, bytes);
        return path;
    }

    vx::test::TempFolder folder{"vx-transcribe"};
    std::shared_ptr<models::Models> models;
    ModelRuns runs;
};

// An id is taken from register_job until remove. Cancelling only raises the shared flag and does
// not free the id, and cancelling an unknown id answers false.
TEST(Jobs, RefusesARunningIdAndFreesItAtTheEnd) {
    Jobs jobs;
    auto first = jobs.register_job("a");
    ASSERT_TRUE(first);
    EXPECT_EQ(jobs.register_job("a").error(), failure(FailureKind::invalid, "transcription a is already running"));
    EXPECT_TRUE(jobs.cancel("a"));
    EXPECT_TRUE((*first)->load());
    EXPECT_FALSE(jobs.cancel("b"));
    jobs.remove("a");
    EXPECT_EQ(jobs.size(), 0u);
    EXPECT_TRUE(jobs.register_job("a"));
}

TEST_F(JobTest, RefusesBeforeDecoding) {
    auto none = scripted({}, 0);
    auto fifo = folder.path() / "pipe.mp4";
    // Opening a pipe for reading normally blocks until a writer comes, and none ever does here.
    // The refusal must therefore come without such a wait, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path file;
        CommandFailure failure;
    };
    // The lengths are given because the strings begin with zero bytes, which would otherwise end
    // them. The literal is split after \x08 because the "f" that follows is a hex digit and would
    // be read as part of the escape.
    const Case cases[] = {
        {"7 bytes", put("short.mp4", std::string("\0\0\0\x08" "fty", 7)),
         failure(FailureKind::unsupported, "this video's format cannot be transcribed")},
        {"no ftyp", put("mkv.mp4", "\x1a\x45\xdf\xa3 webm matroska"),
         failure(FailureKind::unsupported, "this video's format cannot be transcribed")},
        {"a pipe named like a recording", fifo, failure(FailureKind::io, "no such file: pipe.mp4")},
        {"missing", folder.path() / "gone.mp4", failure(FailureKind::io, "No such file or directory (os error 2)")},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.file, none).error(), c.failure) << c.name;

    // Now both the model and the recording are missing. The answer names the model, so the model
    // is looked for before the file is opened.
    fs::remove(models->folder() / "s.onnx");
    EXPECT_EQ(run(folder.path() / "gone.mp4", none).error(),
              failure(FailureKind::permission, "the speech model is not on this PC yet"));
    EXPECT_EQ(runs.loads, 0);
    // The lease count is back at zero after all the refusals, so none of them keeps the model
    // files held.
    EXPECT_EQ(models->in_use, 0u);
}

TEST_F(JobTest, NoSoundIsNoWordsWithoutTheModel) {
    // 8 bytes with "ftyp" pass the container check.
    auto file = put("head.mp4", std::string("\0\0\0\x08" "ftyp", 8));
    // The model file is in place and the total is 5000 ms, yet with no tracks there is nothing to
    // decode: no load and no progress report.
    auto segments = run(file, scripted({}, 5000));
    ASSERT_TRUE(segments) << segments.error().message;
    EXPECT_TRUE(segments->empty());
    EXPECT_EQ(runs.loads, 0);
    EXPECT_TRUE(runs.reports.empty());
}

TEST_F(JobTest, MixesTracksByTheirEditsAndReportsEachWindow) {
    vx::test::TempFolder logs{"vx-transcribe-log"};
    vx::test::LogCapture capture(logs.path());
    // Track 1 waits 0.5 s; track 2 is 48 kHz stereo at its own rate. Both have 4 s of edit.
    auto file = put("two.mp4", recording({sound_trak(full_box("elst", 0, 0,
                                                              u32(2) + u32(500) + u32(0xFFFFFFFF) + u32(0x10000) +
                                                                  u32(4000) + u32(0) + u32(0x10000))),
                                          sound_trak(elst_of(4000, 0))}));
    // The first track's edits are 500 ms with media start -1, which is silence, then 4000 ms from
    // its start.
    auto loud = test::tone(std::size_t{16000} * 4, 0.5F);
    // Four seconds of two channels take 48000 * 4 * 2 = 384000 values. Both channels are equal, so
    // the mono mix stays at 0.25.
    Samples stereo(std::size_t{48000} * 4 * 2, 0.25F);
    // The total of 9999 ms differs on purpose from the 4500 ms the edits add up to, so the last
    // report shows which of the two was used.
    auto open = scripted({{16000, 1, {piece(loud, 0)}}, {48000, 2, {piece(stereo, 0)}}}, 9999);
    auto mixed = mix_recording(file, open);
    ASSERT_TRUE(mixed) << mixed.error().message;
    // The longest track decides the length: 0.5 s of wait and 4 s of sound are 4.5 s, or 72000
    // samples.
    ASSERT_EQ(mixed->size(), 16000u * 9 / 2);
    EXPECT_FLOAT_EQ((*mixed)[100], 0.25F) << "only the second track before 0.5 s";
    // Track 1 starts at sample 8000, so mix sample 8100 is its sample 100 plus the second track's
    // steady 0.25.
    EXPECT_FLOAT_EQ((*mixed)[8000 + 100], loud[100] + 0.25F);
    // The second track covers samples 0 to 63999. At 64100 only track 1 is left, at its own sample
    // 64100 - 8000 = 56100.
    EXPECT_FLOAT_EQ((*mixed)[16000 * 4 + 100], loud[16000 * 4 - 8000 + 100]) << "the second track has ended";

    auto segments = run(file, open);
    ASSERT_TRUE(segments) << segments.error().message;
    EXPECT_EQ(runs.loads, 1);
    ASSERT_FALSE(runs.windows.empty());
    // The last window ends exactly at the end of the mix, so no sound is left out at the tail.
    EXPECT_EQ(runs.windows.back().start + runs.windows.back().length, 72000u);
    EXPECT_EQ(runs.reports.back(), (std::pair<std::uint64_t, std::uint64_t>{4500, 4500})) << "total from the edits";
    EXPECT_EQ(models->in_use, 0u);
    auto text = capture.text();
    // Only the 48 kHz stream is named as resampled; stream 0 is already at 16 kHz and must not be
    // mentioned.
    EXPECT_NE(text.find("transcribe: stream 1 at 48000 Hz is resampled here"), std::string::npos) << text;
    EXPECT_EQ(text.find("stream 0 at"), std::string::npos);
    const auto summary = text.find("[INFO] transcribe: 4 s of sound in ");
    ASSERT_NE(summary, std::string::npos) << text;
    // Cut to this one line, so the checks below cannot be met by text from another log line. The
    // 4.5 s of sound are logged as 4 s.
    const auto line = text.substr(summary, text.find('\n', summary) - summary);
    EXPECT_NE(line.find(fmt::format(" s, {} words; working set ", segments->size())), std::string::npos) << line;
    EXPECT_NE(line.find(" MB at the end, peak "), std::string::npos) << line;
    EXPECT_NE(text.find("[vestrolux_lib::transcribe::windows]"), std::string::npos);
    // The fake turns a window starting at sample 0 into the word "w0", so finding it would mean
    // that transcribed text was logged.
    EXPECT_EQ(text.find("w0"), std::string::npos) << "no word reaches the log";
}

TEST_F(JobTest, EditsThatDoNotMatchTheTracksAreIgnored) {
    vx::test::TempFolder logs{"vx-transcribe-log"};
    vx::test::LogCapture capture(logs.path());
    // Three edit lists of 1 s meet a sound file with two tracks. As they cannot be paired up, none
    // is used; applying them would have cut the mix to 16000 samples.
    auto file =
        put("three.mp4",
            recording({sound_trak(elst_of(1000, 0)), sound_trak(elst_of(1000, 0)), sound_trak(elst_of(1000, 0))}));
    auto open = scripted(
        {{16000, 1, {piece(test::tone(32000, 0.5F), 0)}}, {16000, 1, {piece(test::tone(16000, 0.5F), 0)}}}, 2000);
    auto segments = run(file, open);
    ASSERT_TRUE(segments) << segments.error().message;
    EXPECT_EQ(runs.reports.back(), (std::pair<std::uint64_t, std::uint64_t>{2000, 2000})) << "the container's total";
    // 32000 samples is the full length of the longer track.
    EXPECT_EQ(runs.windows.back().start + runs.windows.back().length, 32000u) << "no edit cut the tracks";
    EXPECT_NE(capture.text().find("transcribe: 3 sound edits for 2 streams; none applied"), std::string::npos);
}

TEST_F(JobTest, WithoutATotalProgressCountsToZero) {
    auto file = put("plain.mp4", recording({}));
    auto segments = run(file, scripted({{16000, 1, {piece(test::tone(1000, 0.5F), 0)}}}, 0));
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 1u);
    EXPECT_EQ((*segments)[0].text, "w0");
    // The fake reports the milliseconds it has done, 1000 / 16 = 62 for a window of 1000 samples,
    // but with a total of 0 the listener gets 0: the done count is held to the total.
    EXPECT_EQ(runs.reports.back(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST_F(JobTest, CancelEndsTheJobAndTheLease) {
    auto file = put("plain.mp4", recording({}));
    // Raised before the run begins, so the result does not depend on timing.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    auto open = scripted({{16000, 1, {piece(test::tone(1000, 0.5F), 0)}}}, 0);
    EXPECT_EQ(run(file, open, cancel).error(), failure(FailureKind::cancelled, "transcription cancelled"));
    EXPECT_EQ(models->in_use, 0u);
}

TEST_F(JobTest, ALateStampAnswersPromptly) {
    // A packet stamped 2^40 units late with a known total: no silence is filled towards it.
    auto file = put("late.mp4", recording({}));
    auto open = scripted(
        {{16000, 1, {piece(test::tone(1000, 0.5F), 0), piece(test::tone(1000, 0.5F), std::int64_t{1} << 40)}}}, 1000);
    auto mixed = mix_recording(file, open);
    ASSERT_TRUE(mixed);
    // The second piece goes on directly after the first, 1000 + 1000 samples, whatever its stamp
    // says.
    EXPECT_EQ(mixed->size(), 2000u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only an answer is asked for here; which words come out of such samples is left open.
    auto odd = scripted({{16000, 1, {piece(Samples{nan, std::numeric_limits<float>::infinity(), 0.5F}, 0)}}}, 0);
    EXPECT_TRUE(run(file, odd)) << "NaN and infinite samples still answer";
}

// A model whose decoding holds every window until released or cancelled.
struct HeldModel {
    // Guards the counters and the released flag, which the job threads and the test thread share.
    std::mutex lock;
    // Serves two kinds of waiter, the test waiting for a count and the decoders waiting for the
    // release, so every signal goes to all of them.
    std::condition_variable changed;
    int loads = 0, decoding = 0;
    bool released = false;

    ModelSteps steps() {
        return {.load = [this](const models::Models&,
                               std::string_view language) -> Result<std::shared_ptr<const whisper::WhisperModel>> {
                    // The language stands in as a switch: "throw" makes loading fail by exception
                    // instead of by a returned failure.
                    if (language == "throw") throw std::runtime_error("the model fell over");
                    std::lock_guard hold(lock);
                    ++loads;
                    return std::make_shared<const whisper::WhisperModel>();
                },
                .decode = [this](std::span<const whisper::AudioWindow>,
                                 whisper::DecodeContext& context) -> Result<std::vector<whisper::Segment>> {
                    std::unique_lock hold(lock);
                    ++decoding;
                    changed.notify_all();
                    // The cancel flag is no condition of ours: look at it every few milliseconds.
                    while (!released && !context.cancel.load()) changed.wait_for(hold, std::chrono::milliseconds(5));
                    --decoding;
                    // Release wins when both are set: a cancelled decode that finds the model
                    // released still returns its word.
                    if (!released) return std::unexpected(failure(FailureKind::cancelled, "transcription cancelled"));
                    return std::vector<whisper::Segment>{{"word", 0, 1}};
                }};
    }
    // Waits until exactly this many jobs are inside decode at once. After 20 s it answers false,
    // so a stuck service fails the test instead of hanging it.
    bool wait_for_decoding(int count) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [&] { return decoding == count; });
    }
    // The flag is never lowered again, so jobs that start later pass straight through decode.
    void release() {
        std::lock_guard hold(lock);
        released = true;
        changed.notify_all();
    }
};

class ServiceTest : public JobTest {
protected:
    // The id is registered here, on the caller's thread, so the job counts as soon as this returns
    // even if its thread has not begun. The thread holds the service by reference, so the service
    // must outlive the returned future.
    std::future<Result<std::vector<Segment>>> start(Transcriptions& service, const std::string& id,
                                                    const std::string& language = "en") {
        auto cancel = service.jobs().register_job(id);
        EXPECT_TRUE(cancel);
        auto file = put(id + ".mp4", recording({}));
        return std::async(std::launch::async, [&service, id, cancel = *cancel, file, language] {
            return service.run(id, cancel, file, language, [](std::uint64_t, std::uint64_t) {});
        });
    }
    OpenSound one_second() { return scripted({{16000, 1, {piece(test::tone(16000, 0.5F), 0)}}}, 1000); }
};

TEST_F(ServiceTest, TwoRunAtOnceAndTheNextWaitsItsTurn) {
    HeldModel model;
    Transcriptions service(models, model.steps(), one_second());
    auto a = start(service, "a");
    auto b = start(service, "b");
    // Both places must be taken before the third job starts, or it could get one of them and would
    // not wait.
    ASSERT_TRUE(model.wait_for_decoding(2));
    auto c = start(service, "c");
    EXPECT_EQ(service.jobs().size(), 3u);
    EXPECT_TRUE(service.cancel("c"));
    // The model is still held, so this answer shows that a waiting job hears its cancel without a
    // place becoming free.
    EXPECT_EQ(c.get().error(), failure(FailureKind::cancelled, "transcription cancelled"));
    {
        // The count is written on the job threads, so it is read under the model's lock.
        std::lock_guard hold(model.lock);
        EXPECT_EQ(model.loads, 2) << "the waiting job never loaded a model";
    }
    EXPECT_EQ(models->in_use, 2u) << "the two running jobs hold the model files";
    model.release();
    EXPECT_EQ(a.get()->size(), 1u);
    EXPECT_EQ(b.get()->size(), 1u);
    EXPECT_EQ(service.jobs().size(), 0u) << "every entry leaves with its job";
    EXPECT_EQ(models->in_use, 0u);
    EXPECT_TRUE(start(service, "a").get()) << "the id starts again";
}

TEST_F(ServiceTest, ExitCancelsAndJoinsRunningJobs) {
    HeldModel model;
    Transcriptions service(models, model.steps(), one_second());
    auto a = start(service, "a");
    ASSERT_TRUE(model.wait_for_decoding(1));
    // The model is never released in this test, so only the cancel that comes with the stop can
    // end the decode.
    service.stop();
    EXPECT_EQ(a.get().error(), failure(FailureKind::cancelled, "transcription cancelled"));
    EXPECT_EQ(models->in_use, 0u);
    EXPECT_EQ(start(service, "b").get().error(), failure(FailureKind::cancelled, "transcription cancelled"))
        << "nothing starts after exit";
}

TEST_F(ServiceTest, AnExceptionInsideAJobIsItsFailure) {
    HeldModel model;
    Transcriptions service(models, model.steps(), one_second());
    // The exception comes back as an ordinary failure carrying its text, and the job's entry and
    // lease are given back as after any other end.
    EXPECT_EQ(start(service, "a", "throw").get().error(), failure(FailureKind::invalid, "the model fell over"));
    EXPECT_EQ(service.jobs().size(), 0u);
    EXPECT_EQ(models->in_use, 0u);
}

// The program's pool has four threads. Starts waiting for their jobs' ends hold none of them, however
// many are queued, and exit answers every one.
TEST_F(ServiceTest, PendingStartsHoldNoPoolThread) {
    using namespace std::chrono_literals;
    HeldModel model;
    App app{AppPaths::under(folder.path() / "data", folder.path() / "cache")};
    // The recordings are written into this folder, and the commands name them without a path.
    app.states().manage(std::make_shared<media::MediaDir>(folder.path(), folder.path()));
    app.states().manage(std::make_shared<Transcriptions>(models, model.steps(), one_second()));
    bind_transcribe_commands(app);
    // The callback keeps a reference to the promise, so each promise must stay in place until its
    // reply has come.
    auto dispatch = [&](std::string name, Json args, std::promise<Reply>& answer) {
        app.commands().dispatch({std::move(name), std::move(args), {}, "studio"},
                                [&answer](Reply reply) { answer.set_value(std::move(reply)); });
    };

    constexpr std::size_t k_starts = 6;  // two running, four waiting their turn
    // Sized once and never grown, as moving the promises would break the references the callbacks
    // hold.
    std::vector<std::promise<Reply>> started(k_starts);
    for (std::size_t i = 0; i < k_starts; ++i) {
        auto id = fmt::format("j{}", i);
        put(id + ".mp4", recording({}));
        dispatch("transcribe_start", Json{{"job", id}, {"file", id + ".mp4"}, {"language", "en"}}, started[i]);
    }
    // With two jobs decoding and the model held, the other four starts stay pending for the rest
    // of the test.
    EXPECT_TRUE(model.wait_for_decoding(2));
    std::promise<Reply> support;
    // A command that has nothing to do with the jobs: it can answer only if the pool still has a
    // thread to run it.
    dispatch("transcribe_authorize", Json::object(), support);
    auto authorized = support.get_future();
    EXPECT_EQ(authorized.wait_for(20s), std::future_status::ready) << "the pool is held by waiting starts";

    // Nothing releases the model, so the running jobs and the waiting ones alike must be answered
    // by the stop.
    stop_transcriptions(app);
    for (std::size_t i = 0; i < k_starts; ++i) {
        // A promise keeps a value set before its future is taken, so it does not matter which
        // starts were answered first.
        auto answer = started[i].get_future();
        ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << i;
        const auto reply = answer.get();
        const auto* refused = std::get_if<CommandFailure>(&reply);
        ASSERT_TRUE(refused) << i;
        EXPECT_EQ(*refused, failure(FailureKind::cancelled, "transcription cancelled")) << i;
    }
    EXPECT_EQ(app.state<Transcriptions>().jobs().size(), 0u);
    EXPECT_EQ(models->in_use, 0u);
}

}  // namespace
}  // namespace vx::transcribe
