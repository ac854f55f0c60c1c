/*
 * Checks the text, identity, codes, kinds and payloads of error trees, then BASE_TRY and Result.
 * Two file-level sentinels serve as the identities that the tests search for, so a match needs the
 * same node and not merely the same text. Small helper functions form chains of fallible calls to
 * show that BASE_TRY hands an error through functions with different return types. The static
 * assertions are checked at compile time, so a break there stops the build.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "testing/matchers.h"

namespace base {
namespace {

using testing_support::FailsWith;
using testing_support::HoldsValue;
using testing_support::IsOk;

const Error ErrA = NewError("a failed");
const Error ErrB = NewError("b failed");

TEST(ErrorTest, WrappingFormsKeepTextAndIdentity) {
  struct Case {
    const char* name;
    Error err;
    std::string text;
    bool is_a, is_b;
  } cases[] = {
      {"detail", Detail(ErrA, "disk full"), "a failed: disk full", true, false},
      {"both", Both(ErrA, ErrB), "a failed: b failed", true, true},
      {"text", Text(ErrA, ErrB), "a failed: b failed", true, false},
      {"prefix", Prefix("reading x", ErrB), "reading x: b failed", false, true},
      {"deep", Prefix("p1", Prefix("p2", Detail(Both(ErrA, Detail(ErrB, "x")), "y"))),
       "p1: p2: a failed: b failed: x: y", true, true},
      {"plain", NewError("a failed"), "a failed", false, false},  // same text is not identity
  };
  // In the deep case the text grows outwards: ErrB gains "x", Both puts ErrA before it, "y" is
  // appended, then p2 and p1 go in front. Both sentinels stay reachable through all the layers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err.text(), c.text);
    EXPECT_EQ(Is(c.err, ErrA), c.is_a);
    EXPECT_EQ(Is(c.err, ErrB), c.is_b);
  }
}

// An Error is tested by what it means; it never passes for a bool by accident (as an
// argument, in arithmetic, or compared with true).
static_assert(!std::is_convertible_v<Error, bool>);
static_assert(std::is_constructible_v<bool, Error>);  // `if (Error err = ...)` still works
static_assert(!std::is_convertible_v<Error, int>);

TEST(ErrorTest, OkAndFailedSayWhatTheyMean) {
  struct Case {
    const char* name;
    Error err;
    bool failed;
  } cases[] = {
      {"none", Error(), false},
      {"sentinel", ErrA, true},
      {"wrapped", Prefix("p", Detail(ErrA, "d")), true},
      {"prefix of none", Prefix("x", Error()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err.failed(), c.failed);
    EXPECT_EQ(c.err.ok(), !c.failed);
    EXPECT_EQ(static_cast<bool>(c.err), c.failed);
    bool branch = false;
    if (Error err = c.err) branch = true;
    EXPECT_EQ(branch, c.failed);
  }
}

TEST(ErrorTest, NullErrors) {
  Error none;
  EXPECT_EQ(none.text(), "");
  EXPECT_FALSE(Is(none, ErrA));
  EXPECT_FALSE(Is(ErrA, none));
  // With one side null, Both returns the other handle itself and makes no new node; the equality
  // compares nodes, not text.
  EXPECT_EQ(Both(none, ErrB), ErrB);
}

TEST(ErrorTest, SystemCodesAndKinds) {
  Error sys = SysError("open x: sharing violation", 32, ErrorKind::kPathOp);
  Error wrapped = Prefix("copy", Text(Detail(ErrA, "step"), sys));
  // Text drops the cause from the tree; Both keeps it.
  EXPECT_EQ(FirstSysCode(wrapped), std::nullopt);
  // The code is reached through the second branch: copy, then Both, then inner, then sys. ErrA is
  // visited earlier but carries no code.
  Error kept = Prefix("copy", Both(ErrA, Prefix("inner", sys)));
  EXPECT_EQ(FirstSysCode(kept), 32);
  EXPECT_TRUE(HasSysCode(kept, {33, 32}));
  EXPECT_FALSE(HasSysCode(kept, {5}));
  EXPECT_TRUE(HasKind(kept, ErrorKind::kPathOp));
  EXPECT_FALSE(HasKind(kept, ErrorKind::kTimeout));
}

struct Marker {
  int n;
};

TEST(ErrorTest, PayloadsAreTransparentAndStrippable) {
  Error inner = Detail(ErrA, "x");
  // The payload node sits under the "outer" prefix, so stripping has to rebuild that prefix and
  // link it straight to inner.
  Error marked = Prefix("outer", WithPayload(inner, Marker{7}));
  EXPECT_EQ(marked.text(), "outer: a failed: x");
  ASSERT_NE(FindPayload<Marker>(marked), nullptr);
  EXPECT_EQ(FindPayload<Marker>(marked)->n, 7);
  EXPECT_TRUE(Is(marked, ErrA));
  Error stripped = StripPayload(marked, typeid(Marker));
  EXPECT_EQ(FindPayload<Marker>(stripped), nullptr);
  EXPECT_EQ(stripped.text(), "outer: a failed: x");
  // No payload lies beneath inner, so it keeps its node and is still found by identity.
  EXPECT_TRUE(Is(stripped, inner));
}

Result<int> Half(int v) {
  if (v % 2) return Detail(ErrA, "odd");
  return v / 2;
}

Result<int> Quarter(int v) {
  // Quarter(8) goes 8, 4, 2. Quarter(6) gets 3 from this step and fails on the next.
  int h = BASE_TRY(Half(v));
  return BASE_TRY(Half(h));
}

Error CheckEven(int v) {
  BASE_TRY(Half(v));
  return {};
}

Result<void> StoreEven(int v, int* out) {
  *out = BASE_TRY(Half(v)) * 2;
  return {};
}

Result<std::string> Named(int v) {
  // v is passed by value and also written through the pointer: 4 is halved to 2, doubled and
  // stored as 4, while 5 fails before the store.
  BASE_TRY(StoreEven(v, &v));
  return std::to_string(v);
}

TEST(ErrorTest, TryPropagates) {
  EXPECT_THAT(Quarter(8), HoldsValue(2));
  EXPECT_THAT(Quarter(6), FailsWith(ErrA));
  EXPECT_THAT(CheckEven(4), IsOk());
  EXPECT_THAT(CheckEven(3), FailsWith(ErrA));
  EXPECT_THAT(Named(4), HoldsValue("4"));  // through a Result<void>
  EXPECT_THAT(Named(5), FailsWith(ErrA));
}

// Result keeps every way of making and reading a std::expected.
TEST(ErrorTest, ResultIsAnExpected) {
  Result<std::string> from_error = Error(ErrA);
  ASSERT_FALSE(from_error.has_value());
  EXPECT_EQ(from_error.error(), ErrA);  // the same node, not a copy of its text
  Result<std::string> from_unexpected = std::unexpected(ErrB);
  EXPECT_EQ(from_unexpected.error(), ErrB);
  Result<std::string> value = "abc";
  EXPECT_EQ(value->size(), 3u);
  EXPECT_EQ(value.value_or("none"), "abc");
  EXPECT_EQ(from_error.value_or("none"), "none");
  // A default Result<void> means success.
  Result<void> done;
  EXPECT_THAT(done, IsOk());
  static_assert(std::is_base_of_v<std::expected<int, Error>, Result<int>>);
}

TEST(ErrorTest, DeepChainsDoNotExhaustTheStack) {
  Error e = ErrA;
  // Each turn adds one level, so Is must pass through 2000 wrapping nodes before it reaches ErrA.
  for (int i = 0; i < 2000; ++i) e = Prefix("p", e);
  EXPECT_TRUE(Is(e, ErrA));
}

}  // namespace
}  // namespace base
