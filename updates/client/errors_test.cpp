/*
 * Checks the error sentinels by exact text and by lookup through wrapped chains, then the retry
 * mark and the mapping of file-system failures. Text and identity are tested side by side: text()
 * is what a person reads, base::Is and FailsWith are what code branches on. Expected texts are
 * written out in full, so a change to a sentinel's wording or to the way diskErr joins its parts
 * fails here. The errors are built by hand with chosen system codes and kinds, so no locked file
 * is needed; the last test feeds diskErr the failure of a real read.
 */
#include "updates/client/errors_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"
#include "updates/fsutil/fsutil.h"

namespace updates::client {
namespace {

using testing_support::FailsWith;

TEST(Sentinels, TextsAreExactAndFoundThroughAnyDepth) {
  struct Row {
    const base::Error& err;
    const char* text;
  } rows[] = {
      {ErrSignature, "update: manifest signature is not valid"},
      {ErrInvalidManifest, "update: manifest is not valid"},
      {ErrWrongChannel, "update: manifest belongs to another channel"},
      {ErrDowngrade, "update: server offers an older release than one already seen (downgrade refused)"},
      {ErrExpired, "update: manifest has expired"},
      {ErrNetwork, "update: network error"},
      {ErrMismatch, "update: downloaded data does not match the manifest"},
      {ErrTooLarge, "update: server sent more data than expected"},
      {ErrUnsafeURL, "update: unsafe URL or redirect"},
      {ErrNoSpace, "update: not enough free disk space"},
      {ErrDisk, "update: disk error"},
      {ErrInUse, "update: a file is in use (close the game and try again)"},
      {ErrBusy, "update: another update is already running in this folder"},
      {ErrNoRelease, "update: no release has been published on this channel yet"},
      {ErrWrongArch, "update: the published launcher is built for another CPU"},
      {ErrNotFound, "not found"},
      {fsutil::ErrLocked, "locked by another process"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.err.text(), r.text);
    // Three calls wrap the sentinel, so ErrDisk reads "check: update: disk error: detail: cause".
    // It must still be found below them, and below the retry mark too.
    base::Error deep = base::Prefix("check", base::Text(base::Detail(r.err, "detail"), base::NewError("cause")));
    EXPECT_EQ(deep.text(), std::string("check: ") + r.text + ": detail: cause");
    EXPECT_THAT(deep, FailsWith(r.err));
    EXPECT_THAT(markRetryable(deep), FailsWith(r.err));
  }
}

TEST(Sentinels, DoublyWrappedIsEither) {
  // Both joins the two texts with a colon and keeps both identities, as openBody uses it for a
  // 404. The ErrDisk check guards against a lookup that matches anything.
  base::Error err = base::Detail(base::Both(ErrMismatch, ErrWrongArch), "launcher.exe");
  EXPECT_EQ(err.text(),
            "update: downloaded data does not match the manifest: update: the published launcher is built for another "
            "CPU: launcher.exe");
  EXPECT_THAT(err, FailsWith(ErrMismatch));
  EXPECT_THAT(err, FailsWith(ErrWrongArch));
  EXPECT_FALSE(base::Is(err, ErrDisk));
}

TEST(Retryable, MarksWithoutChangingTextOrIdentityAndStrips) {
  base::Error cause = base::Detail(ErrNetwork, "connection reset");
  base::Error marked = markRetryable(cause);
  EXPECT_EQ(marked.text(), cause.text());
  EXPECT_EQ(marked.first(), cause);  // unwrapping yields the held error
  EXPECT_FALSE(isRetryable(cause));
  EXPECT_TRUE(isRetryable(marked));

  base::Error wrapped = base::Prefix("GET https://x/manifest.json", marked);
  EXPECT_TRUE(isRetryable(wrapped));
  // The mark sits between the prefix and the cause, so stripping has to put the prefix around the
  // unmarked error: the text stays, and first() now gives the cause itself.
  base::Error stripped = stripRetryable(wrapped);
  EXPECT_FALSE(isRetryable(stripped));
  EXPECT_EQ(stripped.text(), wrapped.text());
  EXPECT_EQ(stripped.first(), cause);
  EXPECT_THAT(stripped, FailsWith(ErrNetwork));

  EXPECT_EQ(stripRetryable(cause), cause);  // nothing to strip: the same error
  EXPECT_FALSE(markRetryable(base::Error()));
}

TEST(DiskErr, FollowsItsThreeRules) {
  // Code 32 alone makes this an in-use failure, whatever its kind. Code 13 is not one of 32, 33
  // and 5, so that error is judged by its kind, and 28 fits neither rule. The error with code 5 is
  // also of kind kPermission and shows that the in-use rule is tried first.
  base::Error inUse = base::SysError("rename a b: in use", 32, base::ErrorKind::kPathOp);
  base::Error denied = base::SysError("open a: permission denied", 13, base::ErrorKind::kPermission);
  base::Error deniedWin = base::SysError("open a: Access is denied.", 5, base::ErrorKind::kPermission);
  base::Error other = base::SysError("write a: no space", 28, base::ErrorKind::kPathOp);
  struct Row {
    const char* name;
    std::string op;
    base::Error err;
    const base::Error& want;
    std::string text;
  } rows[] = {
      {"sharing violation", "replacing bin32\\game.dll", inUse, ErrInUse,
       "update: a file is in use (close the game and try again): replacing bin32\\game.dll: rename a b: in use"},
      {"access denied with code 5 is in use first", "deleting a", deniedWin, ErrInUse,
       "update: a file is in use (close the game and try again): deleting a: open a: Access is denied."},
      {"permission", "writing update state", denied, ErrDisk,
       "update: disk error: writing update state: access denied: open a: permission denied"},
      {"anything else", "writing a staging file", other, ErrDisk,
       "update: disk error: writing a staging file: write a: no space"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // first() takes the prefix off again, so diskErr gets the row's own error and "ctx" appears in
    // no expected text.
    base::Error got = diskErr(r.op, base::Prefix("ctx", r.err).first());
    EXPECT_EQ(got.text(), r.text);
    EXPECT_THAT(got, FailsWith(r.want));
    EXPECT_FALSE(base::Is(got, r.err)) << "the cause contributes only its text";
  }
  // The in-use code lies two prefixes down, so the whole chain has to be searched.
  base::Error deep = diskErr("replacing x", base::Prefix("a", base::Prefix("b", inUse)));
  EXPECT_THAT(deep, FailsWith(ErrInUse));
  EXPECT_FALSE(base::Is(deep, ErrDisk));
  EXPECT_FALSE(diskErr("nothing", base::Error()));
}

TEST(DiskErr, RealMissingFileIsADiskError) {
  auto read = fsutil::ReadAll("no-such-folder-here/state.json");
  ASSERT_FALSE(read.has_value());
  // A missing file has neither an in-use code nor the permission kind, so the third rule applies.
  base::Error err = diskErr("reading update state", read.error());
  EXPECT_THAT(err, FailsWith(ErrDisk));
  EXPECT_EQ(err.text(), "update: disk error: reading update state: " + read.error().text());
}

}  // namespace
}  // namespace updates::client
