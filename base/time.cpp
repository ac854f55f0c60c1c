/*
 * Converts between UTC instants, civil fields at an offset and RFC 3339 text. Parsing checks the
 * layout by fixed positions, then the calendar and the year range, and only then lets FromCivil do
 * the arithmetic. Formatting goes the other way through ToCivil. The offset travels beside the UTC
 * instant, so a time is written back with the local clock reading it came with. The computer's own
 * zone enters only through LocalCivil, which asks the C library.
 */
#include "base/time.h"

#include <ctime>

#include <fmt/format.h>

namespace base {
namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;

// Reads exactly n ASCII digits, with no sign or blank. The bounds are checked here, so a caller
// may pass a position past the end, and *out is written only on success.
bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

std::string OffsetText(int32_t off) {
  if (off == 0) return "Z";
  char sign = off < 0 ? '-' : '+';
  // Work on the magnitude, since dividing a negative offset would put a minus into both fields:
  // -12600 gives 12600, then 3 and 30, written "-03:30".
  int32_t a = off < 0 ? -off : off;
  return fmt::format("{}{:02d}:{:02d}", sign, a / 3600, (a / 60) % 60);
}

std::string Format(const Timestamp& t, bool nano) {
  CivilTime c = ToCivil(t.utc, t.offset_sec);
  std::string s = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour, c.minute,
                              c.second);
  if (nano && c.nanos != 0) {
    // Pad to nine digits before trimming, because leading zeros carry the place value: 50000000
    // becomes "050000000", then "05". The value is not zero, so a digit remains.
    std::string frac = fmt::format("{:09d}", c.nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  return s + OffsetText(t.offset_sec);
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  auto ymd = std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
             std::chrono::day(static_cast<unsigned>(day));
  // The plain range checks are needed beside ok(): chrono's month and day need not hold large
  // values, so 257 could wrap to a valid 1. ok() adds the month lengths and leap years.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && ymd.ok();
}

CivilTime ToCivil(WallTime t, int32_t offset_sec) {
  WallTime local = t + seconds(offset_sec);
  // floor rather than a truncating cast keeps the rest within 0 to 24 hours before 1970 too: one
  // second before the epoch is the previous day plus 86399 s, 23:59:59.
  sys_days day = std::chrono::floor<days>(local);
  std::chrono::year_month_day ymd(day);
  nanoseconds rest = local - day;
  int64_t ns = rest.count();
  CivilTime c{};
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  int64_t secs = ns / 1000000000;
  c.nanos = ns % 1000000000;
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>((secs / 60) % 60);
  c.second = static_cast<int>(secs % 60);
  c.weekday = static_cast<int>(std::chrono::weekday(day).c_encoding());
  return c;
}

WallTime FromCivil(int year, int month, int day, int hour, int minute, int second, int64_t nanos, int32_t offset_sec) {
  // Normalise the month into the year first; days, hours and the rest add linearly.
  int y = year + (month - 1) / 12;
  int m = (month - 1) % 12;
  // Division truncates toward zero, so months below 1 need a step back: month 0 gives remainder
  // -1, which becomes December of the year before.
  if (m < 0) {
    m += 12;
    --y;
  }
  // Start from the 1st, which exists in every month, and add days: 31 April becomes 1 May, and day
  // 0 the last day of the previous month.
  sys_days d = sys_days(std::chrono::year(y) / std::chrono::month(static_cast<unsigned>(m + 1)) / 1) + days(day - 1);
  WallTime t = WallTime(d) + std::chrono::hours(hour) + std::chrono::minutes(minute) + seconds(second) +
               nanoseconds(nanos);
  // The fields are local, so the offset comes off: 06:04:05 at +03:00 is 03:04:05 UTC.
  return t - seconds(offset_sec);
}

Result<Timestamp> ParseRFC3339(std::string_view s) {
  auto bad = [&] { return NewError(fmt::format("parsing time \"{}\": not an RFC 3339 time", s)); };
  int year, month, day, hour, minute, second;
  // The size test must precede the direct indexing: 19 characters reach through the seconds, and
  // the zone needs at least one more.
  if (!Digits(s, 0, 4, &year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, &month) || s[7] != '-' ||
      !Digits(s, 8, 2, &day) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, &hour) || s[13] != ':' ||
      !Digits(s, 14, 2, &minute) || s[16] != ':' || !Digits(s, 17, 2, &second))
    return bad();
  if (!IsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return bad();
  // WallTime counts nanoseconds in 64 bits, which spans the years 1677 to 2262; an instant
  // outside them cannot be represented (and computing it would overflow).
  if (year < kMinYear || year > kMaxYear)
    return NewError(fmt::format("parsing time \"{}\": year {} is outside {}-{}", s, year, kMinYear, kMaxYear));
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    // The first fraction digit is worth 100 ms, so ".250" adds 200000000 and 50000000. A tenth
    // digit is refused, not rounded.
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (pos - start >= 9) return bad();
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad();
  }
  int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !Digits(s, pos + 4, 2, &om))
      return bad();
    if (oh > 23 || om > 59) return bad();
    // The sign covers hours and minutes together: "-03:30" is -(10800 + 1800) = -12600.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  return Timestamp{FromCivil(year, month, day, hour, minute, second, nanos, offset), offset};
}

std::string FormatRFC3339(const Timestamp& t) { return Format(t, false); }
std::string FormatRFC3339Nano(const Timestamp& t) { return Format(t, true); }

CivilTime LocalCivil(WallTime t) {
  std::time_t secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  std::tm tm{};
#ifdef _WIN32
  // The Windows function takes the result first, the reverse of localtime_r.
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  // tm counts years from 1900 and months from 0. The fraction of a second is dropped.
  return CivilTime{.year = tm.tm_year + 1900, .month = tm.tm_mon + 1, .day = tm.tm_mday, .hour = tm.tm_hour,
                   .minute = tm.tm_min, .second = tm.tm_sec, .nanos = 0, .weekday = tm.tm_wday};
}

std::string FormatDayMonthTime(WallTime t) {
  const CivilTime c = LocalCivil(t);
  return fmt::format("{:02}.{:02} {:02}:{:02}", c.day, c.month, c.hour, c.minute);
}

}  // namespace base
