#include "base/time.h"

#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace base {
namespace {

TEST(TimeTest, ParseAndFormatKeepTheOffset) {
  struct Case {
    const char* in;
    int64_t unix;
    int32_t offset;
    const char* out;
  } cases[] = {
      {"2026-01-02T03:04:05Z", 1767323045, 0, "2026-01-02T03:04:05Z"},
      {"2026-01-02T06:04:05+03:00", 1767323045, 10800, "2026-01-02T06:04:05+03:00"},
      {"2026-01-01T23:34:05-03:30", 1767323045, -12600, "2026-01-01T23:34:05-03:30"},
      {"2026-01-02t03:04:05.250z", 1767323045, 0, "2026-01-02T03:04:05Z"},
      {"2024-02-29T00:00:00Z", 1709164800, 0, "2024-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = ParseRFC3339(c.in);
    ASSERT_TRUE(t.has_value()) << t.error().text();
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(t->utc).time_since_epoch().count(), c.unix);
    EXPECT_EQ(t->offset_sec, c.offset);
    EXPECT_EQ(FormatRFC3339(*t), c.out);
  }
  EXPECT_EQ(FormatRFC3339Nano(*ParseRFC3339("2026-01-02T03:04:05.250Z")), "2026-01-02T03:04:05.25Z");
}

TEST(TimeTest, RefusesMalformedTimes) {
  const char* bad[] = {
      "",
      "2026-01-02",                 // no time
      "2026-01-02 03:04:05Z",       // blank instead of T
      "2026-02-30T00:00:00Z",       // no such day
      "2025-02-29T00:00:00Z",       // not a leap year
      "2026-01-02T24:00:00Z",       // hour out of range
      "2026-01-02T03:04:60Z",       // leap second
      "2026-01-02T03:04:05",        // no offset
      "2026-01-02T03:04:05.Z",      // empty fraction
      "2026-01-02T03:04:05+0300",   // offset without colon
      "2026-01-02T03:04:05Zjunk",   // trailing text
      "2026-01-02T03:04:05.1234567891Z",  // ten fraction digits
      "0001-01-01T00:00:00Z",       // does not fit a WallTime (and must not overflow)
      "9999-12-31T23:59:59Z",
  };
  for (const char* s : bad) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(ParseRFC3339(s).has_value());
  }
}

TEST(TimeTest, CivilFields) {
  WallTime t = FromCivil(2026, 12, 15, 19, 24, 22);
  CivilTime c = ToCivil(t, 3600);
  EXPECT_EQ(c.hour, 20);
  EXPECT_EQ(c.weekday, 2);  // a Tuesday
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  EXPECT_FALSE(IsValidDate(2026, 13, 1));
  EXPECT_FALSE(IsValidDate(2026, 4, 31));
}

}  // namespace
}  // namespace base
