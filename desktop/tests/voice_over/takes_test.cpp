// Voice-over takes from stand-in microphones on the real clock: what stays on disk after a kept or
// thrown-away take, the start's and the stop's refusals, a microphone that never starts or goes
// away, and the files read back with ffprobe.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/voice_over/rules.hpp"
#include "desktop/src/voice_over/takes.hpp"
#include "tests/support/command.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::voice_over {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::audio::SoundPacket;
using platform::audio::SourceEnd;
using platform::audio::SourceFailure;

// What a stand-in microphone does, shared with the test that watches it.
struct MicScript {
    // Raised by 960 after a packet's handover has returned, so once a take has stopped it is the
    // number of frames the recorder was given.
    std::atomic<std::uint64_t> frames_given{0};
    std::atomic<int> drains{0};
    std::atomic<bool> deliver{true};  // false: a microphone that stays quiet
    std::atomic<bool> silent{false};
    std::atomic<bool> lose{false};            // the next drain ends as gone, after its packet
    // -1 never matches, because the drain count is at least 1 when the two are compared.
    std::atomic<int> lose_after_drains{-1};  // or once this many drains have delivered
    // Above zero it replaces the wait the caller asked for, so a recorder blocked in drain cannot
    // answer in the meantime.
    std::atomic<std::chrono::milliseconds> stall{std::chrono::milliseconds{0}};  // each drain takes this long
};

// 20 ms of a constant 0.25 per drain, stamped as captured just before.
class ScriptedMic final : public platform::audio::SoundSource {
public:
    explicit ScriptedMic(std::shared_ptr<MicScript> script) : script_(std::move(script)) {}
    const std::string& label() const override { return label_; }
    // Sleeps, counts the drain, hands over at most one packet and only then reports a loss, so the
    // packet of the last drain still belongs to the take. The count rises before the handover: a
    // test that sees drains reach 40 can be sure of 39 packets, not of 40.
    std::expected<void, SourceFailure> drain(std::chrono::milliseconds wait,
                                             const std::function<void(const SoundPacket&)>& take) override {
        const auto stall = script_->stall.load();
        std::this_thread::sleep_for(stall > 0ms ? stall : wait);
        int drain = ++script_->drains;
        if (script_->deliver) {
            // 960 frames of two channels are 1920 floats, and 960 / 48,000 is 20 ms. The packet
            // only points into samples_, which the next drain fills again.
            samples_.assign(std::size_t{960} * 2, 0.25f);
            // A silent packet has no samples yet still counts 960 frames, so its receiver has to
            // supply the zeros. The stamp is in units of 100 ns: 200,000 of them are 20 ms.
            SoundPacket packet{script_->silent ? std::span<const float>{} : std::span<const float>(samples_), 960,
                               platform::audio::monotonic_100ns() - 200'000, script_->silent};
            take(packet);
            script_->frames_given += 960;
        }
        if (script_->lose || drain == script_->lose_after_drains)
            return std::unexpected(SourceFailure{SourceEnd::went_away, "gone"});
        return {};
    }

private:
    std::string label_ = "the microphone test";
    // Held for the microphone's whole life, so the script's use count tells a test whether a
    // recorder has let go of it.
    std::shared_ptr<MicScript> script_;
    std::vector<float> samples_;
};

// The closure holds a reference to the script as well, next to the one in each microphone it
// makes. A use count of 1 therefore needs both the microphones and the copies of the opener to be
// gone.
MicrophoneOpener opener_of(const std::shared_ptr<MicScript>& script) {
    return [script](const std::optional<std::string>&) -> Result<platform::audio::OpenedSource> {
        return platform::audio::OpenedSource{std::make_unique<ScriptedMic>(script), std::nullopt};
    };
}

// Each test gets a fresh folder, script and counter. Callbacks from count_ended capture this, so
// takes started with them have to end before the fixture does; the tests keep their Takes in the
// test body, which is left first.
class VoiceOverTakes : public testing::Test {
protected:
    test::TempFolder folder{"vx-voice-over"};
    std::shared_ptr<MicScript> script = std::make_shared<MicScript>();
    // Atomic because the callback can arrive from another thread while the test is polling the
    // value.
    std::atomic<int> ended{0};

    std::function<void()> count_ended() {
        return [this] { ++ended; };
    }
    std::unique_ptr<Takes> takes_with(TakesOptions options) { return std::make_unique<Takes>(std::move(options)); }
    std::unique_ptr<Takes> takes() { return takes_with({.opener = opener_of(script)}); }
    Result<std::uint64_t> start(Takes& takes, const std::string& label = "studio",
                                std::string_view name = "clip.audio-1") {
        return takes.start(label, folder.path(), name, std::nullopt, count_ended());
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
        // Directory order is unspecified, so the names are sorted before tests compare them with a
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(VoiceOverTakes, KeptTakeIsOneAacTrackUnderItsFinalNameAsLongAsTheSoundWritten) {
    auto t = takes();
    // Wall clock in milliseconds, the same scale as the number start returns, which must not lie
    // before this moment.
    auto before = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    auto started = start(*t);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_GE(*started, before);
    // While recording, only the .part name exists; a stop that keeps the take leaves the final
    // name in its place.
    EXPECT_EQ(files(), std::vector<std::string>{"clip.audio-1.part"});
    ASSERT_TRUE(test::eventually([&] { return script->drains >= 40; }));
    auto stopped = t->stop("studio", true);
    ASSERT_TRUE(stopped) << stopped.error().message;
    ASSERT_TRUE(*stopped);
    // An exact match, so each frame handed over has to be counted. Forty packets, for example, are
    // 38,400 frames, and 38,400 / 48 = 800 ms.
    EXPECT_EQ((*stopped)->duration_ms, duration_ms(script->frames_given));
    // The first packet was stamped 20 ms before it was handed over, before the start answered.
    EXPECT_GE((*stopped)->lead_ms, 20u);
    EXPECT_LE((*stopped)->lead_ms, 200u);
    EXPECT_EQ(files(), std::vector<std::string>{"clip.audio-1"});

    auto file = (folder.path() / "clip.audio-1").string();
    // The comparison covers the whole output, so a second track would fail it by adding a line.
    EXPECT_EQ(test::output_of("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                              file + "'"),
              "aac,48000,2\n");
    auto seconds =
        std::stod(test::output_of("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'"));
    // AAC codes blocks of 1024 frames, about 21 ms, so the container's length need not match to
    // the millisecond; 30 ms leaves room for one block.
    EXPECT_NEAR(seconds * 1000, static_cast<double>((*stopped)->duration_ms), 30);
    auto again = t->stop("studio", true);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), failure(FailureKind::invalid, "no voice-over is recording in this window"));
}

TEST_F(VoiceOverTakes, ThrownAwayTakeLeavesNothingAndFreesTheWindow) {
    auto t = takes();
    ASSERT_TRUE(start(*t));
    ASSERT_TRUE(test::eventually([&] { return script->drains >= 5; }));
    auto stopped = t->stop("studio", false);
    ASSERT_TRUE(stopped);
    // Success with an empty optional inside: the take ended as asked, and there is no kept file to
    // report on.
    EXPECT_FALSE(*stopped);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(t->labels().empty());
    // The same window and file name again, which works only if the first take released both.
    // stop_window then ends this second take without keeping its file.
    EXPECT_TRUE(start(*t));
    t->stop_window("studio");
    EXPECT_TRUE(files().empty());
}

TEST_F(VoiceOverTakes, SilentMicrophoneStillGivesAFileOfZeros) {
    script->silent = true;
    auto t = takes();
    ASSERT_TRUE(start(*t));
    ASSERT_TRUE(test::eventually([&] { return script->drains >= 10; }));
    auto stopped = t->stop("studio", true);
    ASSERT_TRUE(stopped && *stopped);
    EXPECT_GT((*stopped)->duration_ms, 0u);
    auto file = (folder.path() / "clip.audio-1").string();
    // volumedetect writes its figures to stderr, hence 2>&1, and gives -91.0 dB for 16-bit samples
    // that are all zero.
    auto levels = test::output_of("ffmpeg -hide_banner -nostats -i '" + file + "' -af volumedetect -f null - 2>&1");
    EXPECT_NE(levels.find("max_volume: -91.0 dB"), std::string::npos) << levels;
}

TEST_F(VoiceOverTakes, AWindowHasOneTakeAndAFileNameOneTaker) {
    // The gate holds the opener inside start, which keeps the first take in its opening state for
    // as long as the checks below need.
    auto gate = std::make_shared<std::promise<void>>();
    auto opened = gate->get_future().share();
    auto t = takes_with({.opener = [opened, inner = opener_of(script)](const std::optional<std::string>& id) {
        opened.wait();
        return inner(id);
    }});
    auto first = std::async(std::launch::async, [&] { return start(*t); });
    // Waits until the first start has registered its label. Without this the second start could
    // take the window first and block on the gate that only this thread opens.
    ASSERT_TRUE(test::eventually([&] { return t->labels().size() == 1; }));
    EXPECT_EQ(start(*t).error(), failure(FailureKind::busy, "a voice-over is already recording in this window"));
    EXPECT_EQ(t->stop("studio", true).error(), failure(FailureKind::busy, "the microphone is still opening"));
    // Does not cancel a take that is still opening: first.get() succeeds further down and the
    // .part file is there.
    t->stop_window("studio");
    // Another window may not take the name while this one holds it, even before its file exists.
    EXPECT_EQ(start(*t, "other").error(), failure(FailureKind::invalid, "clip.audio-1 already exists"));
    gate->set_value();
    ASSERT_TRUE(first.get());
    EXPECT_EQ(start(*t, "other").error(), failure(FailureKind::invalid, "clip.audio-1 already exists"));
    EXPECT_EQ(files(), std::vector<std::string>{"clip.audio-1.part"});
    ASSERT_TRUE(t->stop("studio", false));
}

TEST_F(VoiceOverTakes, ExistingFileIsRefusedUntouchedAndAStaleWorkingFileGoes) {
    test::write_file(folder.path() / "kept.audio-1", "mine");
    test::write_file(folder.path() / "clip.audio-1.part", "stale");
    auto t = takes();
    EXPECT_EQ(start(*t, "studio", "kept.audio-1").error(),
              failure(FailureKind::invalid, "kept.audio-1 already exists"));
    EXPECT_EQ(test::read_file(folder.path() / "kept.audio-1"), "mine");
    // A refused start must not hold on to the window, or the next start under the same label would
    // be turned away as busy.
    EXPECT_TRUE(t->labels().empty());
    ASSERT_TRUE(start(*t));
    // The leftover file is replaced and not appended to, so its old first bytes must be gone.
    EXPECT_NE(test::read_file(folder.path() / "clip.audio-1.part").substr(0, 5), "stale");
    ASSERT_TRUE(t->stop("studio", false));
    EXPECT_EQ(files(), std::vector<std::string>{"kept.audio-1"});
}

TEST_F(VoiceOverTakes, StartFailuresLeaveNoTakeAndNoFile) {
    struct Case {
        std::string name;
        std::function<void(MicScript&)> script;
        MicrophoneOpener opener;  // empty: the script's microphone
        fs::path folder;          // empty: the test's folder
        std::string failure_prefix;
    };
    // The quiet microphone runs into the ready limit, while the lost one reports its end on the
    // first drain; both give the same message. The last case names a subfolder that is never
    // created, and only the text up to the colon is compared.
    const Case cases[] = {
        {"quiet microphone", [](MicScript& s) { s.deliver = false; }, {}, {}, "the microphone did not start"},
        {"gone before its first sound",
         [](MicScript& s) {
             s.deliver = false;
             s.lose = true;
         },
         {},
         {},
         "the microphone did not start"},
        {"refused microphone",
         {},
         [](const std::optional<std::string>&) -> Result<platform::audio::OpenedSource> {
             return std::unexpected(failure(FailureKind::capture, "the microphone could not be opened: no server"));
         },
         {},
         "the microphone could not be opened: no server"},
        {"missing folder", {}, {}, "missing", "the voice-over file could not be opened: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mic = std::make_shared<MicScript>();
        if (c.script) c.script(*mic);
        // The 300 ms bound how long start waits for a first sound, which keeps the quiet case
        // short.
        Takes t({.opener = c.opener ? c.opener : opener_of(mic), .ready_limit = 300ms});
        auto where = c.folder.empty() ? folder.path() : folder.path() / c.folder;
        auto started = t.start("studio", where, "clip.audio-1", std::nullopt, count_ended());
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, FailureKind::capture);
        EXPECT_TRUE(started.error().message.starts_with(c.failure_prefix)) << started.error().message;
        EXPECT_TRUE(t.labels().empty());
        EXPECT_TRUE(files().empty());
        // The counter lives in the fixture and adds up over the cases, so one callback from a
        // failed start would fail this check for the later cases too.
        EXPECT_EQ(ended, 0);
    }
}

TEST_F(VoiceOverTakes, MicrophoneLostMidTakeTellsTheWindowOnceAndKeepsWhatWasRecorded) {
    script->lose_after_drains = 15;
    auto t = takes();
    ASSERT_TRUE(start(*t));
    ASSERT_TRUE(test::eventually([&] { return ended > 0; }));
    // Losing the microphone ends the recording but not the take: the label stays until the window
    // calls stop.
    EXPECT_EQ(t->labels(), std::vector<std::string>{"studio"});
    auto stopped = t->stop("studio", true);
    ASSERT_TRUE(stopped && *stopped);
    // 15 × 960 = 14,400 frames, or 300 ms. The fifteenth packet counts because drain hands it over
    // before it reports the loss.
    EXPECT_EQ((*stopped)->duration_ms, duration_ms(std::uint64_t{15} * 960));
    // Checked after stop, which must not add a second callback to the one for the loss.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(files(), std::vector<std::string>{"clip.audio-1"});
}

TEST_F(VoiceOverTakes, ARecorderThatDoesNotAnswerInTimeIsLeftToEndAndItsFileGoes) {
    auto t = takes_with({.opener = opener_of(script), .done_limit = 50ms});
    ASSERT_TRUE(start(*t));
    // Set only after start has succeeded, so the first sound still arrives quickly.
    script->stall = 400ms;
    int drains = script->drains;
    // drain loads the stall on entry, so once one more drain has been counted the next is bound to
    // read the new value. stop then meets a recorder asleep for up to 400 ms, against a limit of
    // 50.
    ASSERT_TRUE(test::eventually([&] { return script->drains > drains; }));
    auto stopped = t->stop("studio", true);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), failure(FailureKind::capture, "the voice-over took too long to save"));
    EXPECT_TRUE(t->labels().empty());
    EXPECT_TRUE(files().empty());
    // The left thread ends by itself, lets go of its microphone and leaves nothing behind.
    t.reset();
    // Only the fixture's reference is left when the takes' opener and the recorder's microphone
    // are both gone.
    ASSERT_TRUE(test::eventually([&] { return script.use_count() == 1; }));
    // Looked at again because a thread that ends late must not bring back the file that was
    // removed at the stop.
    EXPECT_TRUE(files().empty());
}

// The exit step (`end_threads`, which the end of the takes runs) waits for a recorder its stop
// stopped waiting for, up to its limit; past it the thread is given up on with a log line naming it.
TEST_F(VoiceOverTakes, TheExitStepJoinsARecorderTheStopLeftAndGivesUpOnlyPastItsLimit) {
    struct Case {
        std::string name;
        std::chrono::milliseconds exit_limit;
        bool joined;
    };
    // A stalled drain lasts 400 ms, of which stop uses up about 50. A limit of 20 s outlasts the
    // rest, and 10 ms does not.
    const Case cases[] = {{"within the limit", 20s, true}, {"past the limit", 10ms, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mic = std::make_shared<MicScript>();
        // The logs have a folder of their own, so files() still sees nothing but what the takes
        // leave behind.
        test::TempFolder logs{"vx-voice-over-logs"};
        test::LogCapture log(logs.path());
        auto t = takes_with({.opener = opener_of(mic), .done_limit = 50ms, .exit_limit = c.exit_limit});
        // Started with an empty callback, so a recorder that is given up on holds no pointer to
        // the fixture.
        ASSERT_TRUE(t->start("studio", folder.path(), "clip.audio-1", std::nullopt, {}));
        mic->stall = 400ms;
        int drains = mic->drains;
        ASSERT_TRUE(test::eventually([&] { return mic->drains > drains; }));
        ASSERT_FALSE(t->stop("studio", true));
        t.reset();
        // Joined: the recorder has let go of its microphone by the time the takes are gone.
        EXPECT_EQ(mic.use_count() == 1, c.joined);
        // The log line must appear exactly when the thread was not joined, so a clean exit has to
        // stay quiet.
        EXPECT_EQ(log.text().find("vx-voice-over did not end") != std::string::npos, !c.joined) << log.text();
        // Both cases use the same folder and file name, so a thread that was given up on has to
        // end before the next case starts and before this case's log capture goes away.
        ASSERT_TRUE(test::eventually([&] { return mic.use_count() == 1; }));
        EXPECT_TRUE(files().empty());
    }
}

}  // namespace
}  // namespace vx::voice_over
