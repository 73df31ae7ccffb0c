// The voice-over's name rule and its timing figures.
#include <gtest/gtest.h>

#include "desktop/src/voice_over/rules.hpp"

namespace vx::voice_over {
namespace {

TEST(VoiceOverNames, AcceptTheShapeAndRefuseTheRestWithTheRuleThatFailed) {
    struct Case {
        std::string_view name;
        std::string_view failure;  // empty: accepted
    };
    // Two rules can fail, each with its own message. An empty name, one that starts with a dot or
    // one that holds a path is reported, in quotes, as no media file name; the others pass that
    // rule but do not fit the shape of a take's name. Names ending in .part are refused as well.
    const Case cases[] = {
        {"talk.audio-1", ""},
        {"clip.mp4.audio-3", ""},
        {"a.audio-b-c_d", ""},
        {"talk.audio-", "not a voice-over file name: talk.audio-"},
        {"talk.m4a", "not a voice-over file name: talk.m4a"},
        {"talk.audio-1.m4a", "not a voice-over file name: talk.audio-1.m4a"},
        {"a.audio-b.audio-c", "not a voice-over file name: a.audio-b.audio-c"},
        {"a..b.audio-1", "not a voice-over file name: a..b.audio-1"},
        {"talk.audio-1..", "not a voice-over file name: talk.audio-1.."},
        {"talk.audio-1.part", "not a voice-over file name: talk.audio-1.part"},
        {"t.audio-x.part", "not a voice-over file name: t.audio-x.part"},
        {".audio-1", "not a media file name: \".audio-1\""},
        {"../x.audio-1", "not a media file name: \"../x.audio-1\""},
        {"", "not a media file name: \"\""},
    };
    for (const auto& c : cases) {
        auto checked = check_voice_over_name(c.name);
        if (c.failure.empty()) {
            EXPECT_TRUE(checked) << c.name;
            continue;
        }
        // Ends the test here if the name was accepted, since error() below may be read only when
        // there is no value.
        ASSERT_FALSE(checked) << c.name;
        EXPECT_EQ(checked.error().kind, FailureKind::invalid);
        EXPECT_EQ(checked.error().message, c.failure);
    }
}

// 48 frames make a millisecond: 30,000 / 48 = 625, while 47 frames still count as 0.
TEST(VoiceOverTiming, DurationIsWholeMillisecondsOfFramesRoundedDown) {
    EXPECT_EQ(duration_ms(30'000), 625u);
    EXPECT_EQ(duration_ms(47), 0u);
    EXPECT_EQ(duration_ms(48), 1u);
    EXPECT_EQ(duration_ms(48'000), 1000u);
}

// The arguments are in units of 100 ns, 10,000 to the millisecond: a difference of 14,999 gives 1
// and one of 15,000 gives 2. A first value below the second gives nullopt instead of a wrapped
// unsigned difference.
TEST(VoiceOverTiming, MeasuredLeadRoundsToTheNearestMillisecondHalvesUp) {
    EXPECT_EQ(measured_lead_ms(1'000'000, 1'000'000), 0u);
    EXPECT_EQ(measured_lead_ms(1'014'999, 1'000'000), 1u);
    EXPECT_EQ(measured_lead_ms(1'015'000, 1'000'000), 2u);
    EXPECT_EQ(measured_lead_ms(1'000'000, 1'000'001), std::nullopt);
}

TEST(VoiceOverTiming, LeadIsTheMeasuredOneUpToTwoSecondsElseTheLengthBasedOne) {
    struct Case {
        std::optional<std::uint64_t> measured;
        std::uint64_t duration, elapsed, lead, length_based;
    };
    // The length-based lead is duration minus elapsed, 5000 - 4000 = 1000, held at 0 when elapsed
    // is larger. It is reported even when the measured lead is chosen. The limit is inclusive:
    // 2000 is taken, 2001 is not.
    const Case cases[] = {
        {2000, 5000, 4000, 2000, 1000}, {2001, 5000, 4000, 1000, 1000},   {std::nullopt, 5000, 4000, 1000, 1000},
        {120, 5000, 4000, 120, 1000},   {std::nullopt, 3000, 4000, 0, 0}, {2001, 3000, 4000, 0, 0},
        {0, 3000, 3000, 0, 0},
    };
    for (const auto& c : cases) {
        auto choice = choose_lead(c.measured, c.duration, c.elapsed);
        // A missing measurement prints as 0 in the failure text.
        EXPECT_EQ(choice.lead_ms, c.lead) << c.measured.value_or(0) << " " << c.duration << " " << c.elapsed;
        EXPECT_EQ(choice.length_based_ms, c.length_based);
    }
}

}  // namespace
}  // namespace vx::voice_over
