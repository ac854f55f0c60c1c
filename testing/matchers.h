// GoogleTest matchers for base::Error and base::Result.
//
//   EXPECT_THAT(Parse("x"), IsOk());
//   EXPECT_THAT(Parse("7"), HoldsValue(7));
//   EXPECT_THAT(Parse(""), FailsWith(ErrInvalid));            // found by base::Is
//   EXPECT_THAT(Write(), FailsWith(ErrDisk, HasSubstr("disk")));
//
// There is deliberately no "fails somehow" matcher: a test names the error it expects.
#pragma once

#include <gmock/gmock.h>

#include <ostream>

#include "base/error.h"

namespace base {
inline void PrintTo(const Error& e, std::ostream* os) { *os << (e ? "error \"" + e.text() + "\"" : "no error"); }
}  // namespace base

namespace testing_support {

namespace internal {
inline const base::Error& ErrorOf(const base::Error& e) { return e; }
template <class T>
base::Error ErrorOf(const base::Result<T>& r) {
  return r.has_value() ? base::Error() : r.error();
}
}  // namespace internal

MATCHER(IsOk, "succeeds") {
  base::Error e = internal::ErrorOf(arg);
  if (e) *result_listener << "failed with \"" << e.text() << "\"";
  return !e;
}

MATCHER_P(HoldsValue, m, "holds a matching value") {
  if (!arg.has_value()) {
    *result_listener << "failed with \"" << arg.error().text() << "\"";
    return false;
  }
  return ::testing::ExplainMatchResult(m, *arg, result_listener);
}

MATCHER_P(FailsWith, sentinel, "fails with \"" + base::Error(sentinel).text() + "\"") {
  base::Error e = internal::ErrorOf(arg);
  if (!e) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << e.text() << "\"";
  return base::Is(e, sentinel);
}

MATCHER_P2(FailsWith, sentinel, text_matcher, "fails with \"" + base::Error(sentinel).text() + "\"") {
  base::Error e = internal::ErrorOf(arg);
  if (!e) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << e.text() << "\"";
  return base::Is(e, sentinel) && ::testing::ExplainMatchResult(text_matcher, e.text(), result_listener);
}

// A failure whose text matches, for plain-message errors that have no sentinel.
MATCHER_P(FailsWithText, text_matcher, "fails with a text that " + ::testing::DescribeMatcher<std::string>(text_matcher)) {
  base::Error e = internal::ErrorOf(arg);
  if (!e) {
    *result_listener << "succeeded";
    return false;
  }
  return ::testing::ExplainMatchResult(text_matcher, e.text(), result_listener);
}

}  // namespace testing_support
