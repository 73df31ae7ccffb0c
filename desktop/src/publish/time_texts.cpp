/*
 * Converts between date texts and Unix seconds with integer calendar arithmetic, and asks the C
 * library only for the machine's time zone. Both readers reduce a text to a day count through
 * `days_from_civil`, then add the seconds of the day; `utc_text` runs the same arithmetic
 * backwards. `format_local_time` tries the strict reader first and the loose one only when that
 * refuses. Readers check the text's length before they index into it, and the small helpers rely
 * on that.
 */
#include "desktop/src/publish/time_texts.hpp"

#include <ctime>

#include <fmt/format.h>

namespace vx::publish {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two ASCII digits at `at`; no sign.
std::optional<std::int64_t> two_digits(std::string_view text, std::size_t at) {
    // Reads two places without a bounds check: callers have already made sure that `at` + 1 lies
    // inside the text.
    if (!is_digit(text[at]) || !is_digit(text[at + 1])) return std::nullopt;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table.
int days_in_month(std::int64_t year, std::int64_t month) {
    constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 over 86400 gives -1,
// not 0. Dates before 1970 depend on it.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A signed decimal field of the fallback form: `width` digits, or a sign and `width` - 1 digits.
std::optional<std::int64_t> loose_field(std::string_view field) {
    std::int64_t sign = 1;
    // The sign uses up one of the field's places, so "+5" reads as 5 and "-1" as -1. The field
    // must not be empty.
    if (field.front() == '+' || field.front() == '-') {
        sign = field.front() == '-' ? -1 : 1;
        field.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char c : field) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return sign * value;
}

std::optional<std::int64_t> read_fallback(std::string_view text) {
    // Sixteen characters reach to the end of the minutes, so every substr below is in range;
    // whatever follows is ignored.
    if (text.size() < 16) return std::nullopt;
    // These are the separators' places. Any ASCII character will do there, but not a byte of a
    // multi-byte character.
    for (std::size_t at : {4U, 7U, 10U, 13U})
        if (static_cast<unsigned char>(text[at]) > 0x7f) return std::nullopt;
    auto year = loose_field(text.substr(0, 4));
    auto month = loose_field(text.substr(5, 2));
    auto day = loose_field(text.substr(8, 2));
    auto hour = loose_field(text.substr(11, 2));
    auto minute = loose_field(text.substr(14, 2));
    if (!year || !month || !day || !hour || !minute) return std::nullopt;
    return days_from_civil(*year, *month, *day) * 86'400 + *hour * 3'600 + *minute * 60;
}

// The first second of the year 3000: later times are no one's scheduled publication.
constexpr std::int64_t kYear3000 = 32'503'680'000;

}  // namespace

// Counts years from 1 March, which puts the leap day last and lets one formula serve every month.
// For 1970-01-01: y = 1969, era = 4, e = 369, m = 10, doy = 306, and the sum is 719468 - 719468 =
// 0.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t e = y - 400 * era;
    const std::int64_t m = month > 2 ? month - 3 : month + 9;
    // (153 * m + 2) / 5 is the number of days before month m, counted from March as 0: April (1)
    // gives 31 and May (2) gives 61.
    const std::int64_t doy = (153 * m + 2) / 5 + day - 1;
    // 146097 is the number of days in 400 Gregorian years; 719468 is the distance from 0000-03-01
    // to 1970-01-01.
    return 146'097 * era + 365 * e + e / 4 - e / 100 + doy - 719'468;
}

std::string utc_text(std::int64_t seconds) {
    const std::int64_t days = floor_div(seconds, 86'400);
    // Thanks to the floor, this stays within 0 to 86399: second -1 is day -1 at 86399, written
    // 1969-12-31T23:59:59Z.
    const std::int64_t in_day = seconds - days * 86'400;
    // The civil date of a day count from 1970-01-01 (the inverse of `days_from_civil`).
    const std::int64_t shifted = days + 719'468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
    const std::int64_t doe = shifted - era * 146'097;
    // Takes out the leap days before dividing by 365. The last term matters only on the final day
    // of an era: 146096 becomes 145999, which gives year 399 instead of 400.
    const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Undoes the month formula: day 306 gives (1530 + 2) / 153 = 10, which is January, and the day
    // of the month comes out as 306 - 306 + 1 = 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, in_day / 3'600, in_day / 60 % 60,
                       in_day % 60);
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    // Twenty characters is the shortest full form, "YYYY-MM-DDTHH:MM:SSZ"; the check makes the
    // fixed positions below valid.
    if (text.size() < 20 || text.size() > 40) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    std::int64_t year = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        year = year * 10 + (text[i] - '0');
    }
    auto month = two_digits(text, 5);
    auto day = two_digits(text, 8);
    auto hour = two_digits(text, 11);
    auto minute = two_digits(text, 14);
    auto second = two_digits(text, 17);
    if (!month || !day || !hour || !minute || !second) return std::nullopt;
    // The month is tested first, so that `days_in_month` is never called with one outside its
    // table.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(year, *month) || *hour > 23 || *minute > 59 ||
        *second > 59)
        return std::nullopt;

    // A point needs at least one digit after it; the digits are skipped, not rounded.
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (at >= text.size() || !is_digit(text[at])) return std::nullopt;
        while (at < text.size() && is_digit(text[at])) ++at;
    }
    const std::string_view zone = text.substr(at);
    std::int64_t offset = 0;
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else {
        if (zone.empty() || (zone.front() != '+' && zone.front() != '-') || zone.size() > 6) return std::nullopt;
        std::string digits;
        // With colons dropped, "+02:00" and "+0200" both become "0200".
        for (char c : zone.substr(1))
            if (c != ':') digits.push_back(c);
        if (digits.size() != 4) return std::nullopt;
        auto zone_hour = two_digits(digits, 0);
        auto zone_minute = two_digits(digits, 2);
        if (!zone_hour || !zone_minute || *zone_hour > 23 || *zone_minute > 59) return std::nullopt;
        offset = (zone.front() == '-' ? -1 : 1) * (*zone_hour * 3'600 + *zone_minute * 60);
    }
    // The offset is subtracted because the text gives the time in its own zone: 12:00+02:00 is
    // 10:00 UTC.
    return days_from_civil(year, *month, *day) * 86'400 + *hour * 3'600 + *minute * 60 + *second - offset;
}

std::optional<std::string> format_local_time(std::string_view text) {
    auto seconds = parse_rfc3339(text);
    if (!seconds) seconds = read_fallback(text);
    if (!seconds || *seconds < 0 || *seconds >= kYear3000) return std::nullopt;
    const auto when = static_cast<std::time_t>(*seconds);
    std::tm local{};
    // localtime_r fills the caller's struct, where localtime would share one buffer between
    // threads.
    if (::localtime_r(&when, &local) == nullptr) return std::nullopt;
    constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Keeps the index inside the table of names whatever the library returned.
    const int month = local.tm_mon < 0 ? 0 : (local.tm_mon > 11 ? 11 : local.tm_mon);
    return fmt::format("{} {}, {:02}:{:02}", local.tm_mday, months[month], local.tm_hour, local.tm_min);
}

}  // namespace vx::publish
