/*
 * Pins down three conversions of time texts: a strict parser that gives seconds since 1970, a
 * looser one that gives a short phrase in local time, and the UTC text sent when a Facebook post
 * is scheduled. The tables show where they differ; a text with a space and no zone, for example,
 * is accepted for the phrase but refused for the schedule. Inputs that break a rule give nullopt.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "desktop/src/publish/time_texts.hpp"
#include "desktop/src/publish/youtube_api.hpp"

namespace vx::publish {
namespace {

TEST(ParseRfc3339, ReadsEachAcceptedFormAndRefusesEveryBrokenRule) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // An offset is subtracted to reach UTC: 05:40 at +01:30 is 04:10Z, hence the same number of
    // seconds. Fractions are cut off, and dates before 1970 give negative numbers. In the row with
    // "+1:000" the digits read 1000, an offset of ten hours, so the result is 36,000 seconds below
    // the others.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01t00:00:00z", 0},
        {"1970-01-01T01:00:00+01:00", 0},
        {"1970-01-01T01:00:00+0100", 0},
        {"1969-12-31T23:00:00-01:00", 0},
        {"2026-12-18T04:10:00Z", 1'797'567'000},
        {"2026-12-18T04:10:00.5Z", 1'797'567'000},
        {"2026-12-18T04:10:00.123456789Z", 1'797'567'000},
        {"2026-12-18T05:40:00+01:30", 1'797'567'000},
        {"2000-02-29T00:00:00Z", 951'782'400},
        {"0000-03-01T00:00:00Z", -62'162'035'200},
        {"2026-12-18T04:10:00.Z", std::nullopt},     // a "." needs a digit
        {"2026-12-18T04:10:00.", std::nullopt},
        {"2026-12-18T04:10:00", std::nullopt},       // 19 bytes, no zone
        {"2026-12-18T04:10:00 ", std::nullopt},      // no zone
        {"2026-12-18T04:10:00+01:00:00", std::nullopt},
        {"2026-12-18T04:10:00+24:00", std::nullopt},
        {"2026-12-18T04:10:00+01:60", std::nullopt},
        {"2026-12-18T04:10:00+1:000", 1'797'531'000},  // colons are dropped, wherever they stand
        {"2026-12-18T04:10:00Y", std::nullopt},
        {"2026-12-18T04:10:00UTC", std::nullopt},
        {"2026-12-18T04:10:60Z", std::nullopt},      // no leap second
        {"2026-12-18T24:00:00Z", std::nullopt},
        {"2026-12-18T04:60:00Z", std::nullopt},
        {"2026-00-18T04:10:00Z", std::nullopt},
        {"2026-13-18T04:10:00Z", std::nullopt},
        {"2026-12-00T04:10:00Z", std::nullopt},
        {"2026-04-31T04:10:00Z", std::nullopt},
        {"1900-02-29T00:00:00Z", std::nullopt},
        {"2026-12-18 04:10:00Z", std::nullopt},
        {"2026-+2-18T04:10:00Z", std::nullopt},      // no sign in a field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_rfc3339(c.text), c.seconds);
    }
    // Lengths: 40 bytes is the most, whatever the text holds.
    const std::string forty = "2026-12-18T04:10:00." + std::string(19, '0') + "Z";
    // Guards the test's own input: 20 bytes up to the point, 19 zeros and the Z make 40. One more
    // zero gives 41 bytes, which is refused although the form is still right.
    ASSERT_EQ(forty.size(), 40U);
    EXPECT_EQ(parse_rfc3339(forty), 1'797'567'000);
    EXPECT_EQ(parse_rfc3339("2026-12-18T04:10:00." + std::string(20, '0') + "Z"), std::nullopt);
}

// The phrase is local time; the machine's zone is fixed for the test so the table is exact.
class LocalTime : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because setenv may invalidate the pointer that getenv
        // returned.
        if (const char* zone = std::getenv("TZ")) saved_ = zone;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // Puts the old zone back so that later tests in this process do not run in Berlin time;
    // tzset() makes the C library take up the change.
    void TearDown() override {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // Empty when TZ was not set at all, which is restored by removing the variable, not by setting
    // it to an empty text.
    std::optional<std::string> saved_;
};

TEST_F(LocalTime, RendersDayMonthAndTwoDigitClockOrNothing) {
    struct Case {
        const char* text;
        std::optional<std::string> phrase;
    };
    // Berlin is one hour ahead of UTC in winter and two in summer, so 22:30Z on 31 July falls on 1
    // August at 00:30. An offset in the text is applied first: 04:10 at -05:00 is 09:10Z, shown as
    // 10:10. The zoneless form needs 16 bytes, and what follows them may be ignored, as "trailing"
    // is.
    const Case cases[] = {
        {"2026-03-05T08:07:00Z", "5 Mar, 09:07"},   // day without a leading zero, hour and minute with one
        {"2026-03-05 08:07", "5 Mar, 09:07"},       // the zoneless form, read as UTC
        {"2026-03-05T08:07:59.9+00:00", "5 Mar, 09:07"},
        {"2026-07-31T22:30:00Z", "1 Aug, 00:30"},   // summer time
        {"2026-12-18T04:10:00-05:00", "18 Dec, 10:10"},
        {"2026/12/18x04:10 trailing", "18 Dec, 05:10"},  // separators are not compared
        {"2026-1-18 04:10", std::nullopt},
        {"short", std::nullopt},
        {"2026-12-18 04:1", std::nullopt},          // 15 bytes
        {"1969-12-31T23:59:00Z", std::nullopt},     // before 1970
        {"3000-01-01T00:00:00Z", std::nullopt},     // from 3000 on
        {"2999-12-31T12:00:00Z", "31 Dec, 13:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_local_time(c.text), c.phrase);
    }
}

// Unlike the phrase, this text has no lower limit at 1970, and the year is padded to four digits.
TEST(FacebookScheduleText, WritesTheSameInstantInUtcWithWholeSeconds) {
    struct Case {
        std::optional<std::string_view> publish_at;
        std::optional<std::string> text;
    };
    // In the second row the offset carries the time over the end of the year: 23:30 at -01:00 on
    // 31 December is 00:30Z on 1 January. The first drops .999 without rounding up. No time given
    // means no text.
    const Case cases[] = {
        {"2026-12-18T05:40:00.999+01:30", "2026-12-18T04:10:00Z"},
        {"2026-12-31t23:30:00-01:00", "2027-01-01T00:30:00Z"},
        {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
        {"0099-01-01T00:00:00Z", "0099-01-01T00:00:00Z"},
        {"2026-12-18 04:10", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.publish_at.value_or("<none>")));
        EXPECT_EQ(facebook_schedule_text(c.publish_at), c.text);
    }
}

}  // namespace
}  // namespace vx::publish
