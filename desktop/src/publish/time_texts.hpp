#pragma once
// Times as publish requests, jobs and platform answers carry them: RFC 3339 texts read into Unix
// seconds, and a short local-time phrase for the person ("5 Mar, 09:07"). Pure and reentrant; a text
// that does not fit gives no value and nothing is logged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::publish {

// Seconds since 1970-01-01 00:00:00 UTC; a fraction of a second is dropped. A zone is required
// ("Z", "+HH:MM" or "+HHMM"); a leap second is refused.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// "{day} {Mon}, {HH}:{MM}" in the machine's time zone, from an RFC 3339 text or from a zoneless
// "YYYY-MM-DD HH:MM" taken as UTC. No value before 1970 or from the year 3000 on.
std::optional<std::string> format_local_time(std::string_view text);

// Unix seconds as "YYYY-MM-DDTHH:MM:SSZ" in UTC (proleptic Gregorian, before 1970 too; the year
// zero-padded to four digits).
std::string utc_text(std::int64_t seconds);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace vx::publish
