// A take with sound from two stand-in sources that deliver in real time: one AAC track at 48 kHz
// stereo in the finished file, as long as the pictures, holding both tones; a pause leaves no gap.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/tests/recording/take_fixture.hpp"
#include "desktop/tests/sound/stand_in_sources.hpp"
#include "platform/audio/capture.hpp"

namespace vx::recording {
namespace {

using namespace std::chrono_literals;

// A sine source on the take's time: each drain hands over the frames due since the last one, once
// the time has moved on (it waits up to the drain's wait for that). Its first drain has 10 ms of
// sound at once, as a stream that is running when the take starts has.
class ToneSource final : public platform::audio::SoundSource {
public:
    ToneSource(std::string label, double hz, float amplitude, const testing::ManualTimebase& time)
        : label_(std::move(label)), hz_(hz), amplitude_(amplitude), time_(time) {}
    const std::string& label() const override { return label_; }
    std::expected<void, platform::audio::SourceFailure> drain(
        std::chrono::milliseconds wait, const std::function<void(const platform::audio::SoundPacket&)>& take) override {
        if (!last_) last_ = time_.now() - 10 * testing::ManualTimebase::k_ticks_per_ms;
        else time_.wait_past(*last_, wait);
        auto now = time_.now();
        auto frames = static_cast<std::size_t>((now - *last_) * 48'000 / 10'000'000);
        if (frames == 0) return {};
        samples_.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i, ++phase_) {
            auto value =
                amplitude_ * static_cast<float>(std::sin(2 * M_PI * hz_ * static_cast<double>(phase_) / 48'000));
            samples_[i * 2] = samples_[i * 2 + 1] = value;
        }
        platform::audio::SoundPacket packet{samples_, frames, *last_, false};
        *last_ += static_cast<std::int64_t>(frames) * 10'000'000 / 48'000;
        take(packet);
        delivered_ = *last_;
        return {};
    }
    // The tick its sound has reached.
    Tick delivered() const { return delivered_.load(); }

private:
    std::string label_;
    double hz_;
    float amplitude_;
    const testing::ManualTimebase& time_;
    std::optional<std::int64_t> last_;
    std::atomic<Tick> delivered_{0};
    std::uint64_t phase_ = 0;
    std::vector<float> samples_;
};

TEST(PacketTakeTime, DropsWhatFallsBeforeTheStartOrInAPause) {
    ClockState clock;
    EXPECT_FALSE(packet_take_time(clock, 100)) << "the clock has not started";
    clock.start = 1000;
    clock.pauses = {{2000, 3000}, {5000, std::nullopt}};
    const std::pair<Tick, std::optional<Tick>> cases[] = {
        {999, std::nullopt}, {1000, 0},    {1999, 999},          {2000, std::nullopt}, {2999, std::nullopt},
        {3000, 1000},        {4999, 2999}, {5000, std::nullopt}, {9000, std::nullopt},
    };
    for (auto [tick, expected] : cases) EXPECT_EQ(packet_take_time(clock, tick), expected) << tick;
}

using TakeSound = testing::TakeTest;
using ManualTicks = testing::ManualTimebase;

TEST_F(TakeSound, BothSourcesBecomeOneTrackAsLongAsThePictures) {
    auto request = TakeTest::request("voiced");
    request.microphone = true;
    request.system_audio = true;
    // Owned by the take's sound, which outlives their use here; each opens on a thread of its own.
    std::mutex opened;
    std::vector<const ToneSource*> playing;
    auto tones = sound::testing::stand_in_sources([&](platform::audio::SourceKind kind, std::string label) {
        bool mic = kind == platform::audio::SourceKind::microphone;
        auto tone = std::make_unique<ToneSource>(std::move(label), mic ? 440.0 : 880.0, 0.3f, *time);
        std::lock_guard hold(opened);
        playing.push_back(tone.get());
        return tone;
    });
    std::vector<bool> lost;
    auto started_at = time->instant();
    auto session = start(request, [&](bool is_system) { lost.push_back(is_system); }, tones);
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_TRUE((*session)->has_audio);
    ASSERT_TRUE(testing::first_picture(*(*session)->context));
    time->run_for(1200ms);
    testing::pause_for(*(*session)->context, *time, 500ms);
    time->run_for(1200ms);
    // The sources have handed over their sound up to the stop before it comes.
    const Tick stop = time->now();
    std::lock_guard hold(opened);
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_TRUE(test::eventually([&] {
        return std::ranges::all_of(
            playing, [&](const ToneSource* tone) { return tone->delivered() + ManualTicks::k_ticks_per_ms >= stop; });
    }));
    auto result = finish("voiced", std::move(*session), started_at);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->has_audio);
    EXPECT_TRUE(lost.empty());

    auto path = (folder / "voiced.mp4").string();
    auto info = testing::probe(path);
    ASSERT_TRUE(info.is_object());
    const Json* audio = nullptr;
    for (const auto& stream : info["streams"])
        if (stream["codec_type"] == "audio") audio = &stream;
    ASSERT_NE(audio, nullptr) << info.dump();
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);
    auto audio_ms = std::stod((*audio)["duration"].get<std::string>()) * 1000;
    EXPECT_NEAR(audio_ms, static_cast<double>(result->duration_ms), 60);

    // Both tones at their level (0.3 peak is -13.5 dB RMS), and no silent stretch where the pause
    // was cut out.
    for (int hz : {440, 880}) {
        auto level = test::output_of(fmt::format(
            "ffmpeg -nostdin -v info -i '{}' -af 'atrim=start=0.3,bandpass=f={}:w=40,astats=reset=0' " "-f null - 2>&1 | grep -m1 'RMS level dB' | sed 's/.*: //'",
            path, hz));
        ASSERT_FALSE(level.empty()) << hz;
        EXPECT_NEAR(std::stod(level), -13.5, 1.5) << hz;
    }
    auto gaps =
        test::output_of("ffmpeg -nostdin -v info -i '" + path +
                        "' -af 'atrim=start=0.3,silencedetect=n=-40dB:d=0.05' -f null - 2>&1 | grep silence_start");
    EXPECT_TRUE(gaps.empty()) << gaps;
}

}  // namespace
}  // namespace vx::recording
