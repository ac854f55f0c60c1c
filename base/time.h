// RFC 3339 times that keep their offset. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace base {

// An instant and the UTC offset it was written with.
struct Timestamp {
  WallTime utc{};          // the instant
  int32_t offset_sec = 0;  // east of UTC; 0 is written "Z"
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// The years whose instants a WallTime can hold whole (with any offset).
inline constexpr int kMinYear = 1679;
inline constexpr int kMaxYear = 2261;

// Parses "2006-01-02T15:04:05Z", "…05.123+03:00" and the like: four-digit year, real
// calendar date, hours 00-23, minutes and seconds 00-59 (a leap second 60 is refused),
// optional fraction of 1 to 9 digits, "Z"/"z" or ±hh:mm. 'T' may be lower case. Years
// outside kMinYear..kMaxYear are refused: they do not fit a WallTime.
Result<Timestamp> ParseRFC3339(std::string_view s);

// "2006-01-02T15:04:05Z07:00" (no fraction), in the timestamp's own offset.
std::string FormatRFC3339(const Timestamp& t);
// The same with the fraction, trailing zeros removed ("…05.5Z").
std::string FormatRFC3339Nano(const Timestamp& t);

// Civil date and time fields of an instant at an offset.
struct CivilTime {
  int year, month, day, hour, minute, second;
  int64_t nanos;
  int weekday;  // 0 = Sunday
};
CivilTime ToCivil(WallTime t, int32_t offset_sec = 0);
// The instant of civil fields at an offset; fields outside their ranges are normalised.
WallTime FromCivil(int year, int month, int day, int hour, int minute, int second, int64_t nanos = 0,
                   int32_t offset_sec = 0);

// The civil fields of t in the computer's own time zone (as the player reads the clock).
CivilTime LocalCivil(WallTime t);
// "05.03 09:07": two-digit day, month, hours and minutes of t in the computer's own time
// zone, the short moment the launcher shows for recent and coming times.
std::string FormatDayMonthTime(WallTime t);

// True when year-month-day names a real calendar day.
bool IsValidDate(int year, int month, int day);

}  // namespace base
