/*
 * Checks how errors get their class, their translation key, their short text and their log note.
 * Tables hold most of the cases, and SCOPED_TRACE names the row that failed. ClassifyError is
 * tested first because ErrorKey calls it; the ErrorKey table therefore mixes classed errors with
 * plain ones that must be classed on the way. One test reads a missing file through the real file
 * layer, and the others build their errors by hand.
 */
#include "launcher/app/core/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"
#include "updates/fsutil/fsutil.h"

namespace app {
namespace {

using testing_support::FailsWith;

TEST(ClassifyErrorTest, ExistingClassIsReturnedAsIs) {
  base::Error wrapped = base::Prefix("apply", base::Detail(ErrDisk, "x"));
  // The class sits two levels down, under a prefix and a detail, and must still be found without a
  // second class being put on top.
  EXPECT_EQ(ClassifyError(wrapped), wrapped);
  base::Error mapped = base::Both(ErrNetwork, base::NewError("update: network error"));  // as the adapters map
  EXPECT_EQ(ClassifyError(mapped), mapped);
  // A default-constructed Error means no failure and must stay that way, not become an unknown
  // error.
  EXPECT_FALSE(ClassifyError(base::Error()));
}

// A missing file, as the file layer reports it, is a disk fault: the word "json" in its
// path does not make it bad data from the server.
TEST(ClassifyErrorTest, MissingFileFromTheFileLayerIsADiskFault) {
  testing_support::TempDir dir;
  // A real read, so that the kinds tested are those the file layer attaches, not ones chosen by
  // the test.
  base::Result<std::string> read = updates::fsutil::ReadAll(dir.Join("settings.json"));
  ASSERT_FALSE(read.has_value());
  EXPECT_THAT(ClassifyError(read.error()), FailsWith(ErrDisk));
  // The raw error goes in: ErrorKey needs no ClassifyError call beforehand.
  EXPECT_EQ(ErrorKey(read.error()), (std::pair<std::string, bool>{"err.disk", true}));
}

TEST(ClassifyErrorTest, KindsAndWords) {
  struct Case {
    std::string name;
    base::Error err;
    const base::Error* want;  // null: no class
  };
  // The rows with a kind use texts such as "stopped", "slow" and "dial tcp: refused", which
  // contain none of the searched words, so only the kind can class them. The later rows have no
  // kind and depend on words. "bad manifest signature" matches two word lists and proves that the
  // signature list is tried first; the capitals in "ED25519" and "JSON" prove that case is
  // ignored.
  const Case cases[] = {
      {"canceled kind", base::KindError("stopped", base::ErrorKind::kCanceled), &ErrCanceled},
      {"deadline", base::Prefix("check", base::ErrDeadlineExceeded), &ErrNetwork},
      {"timeout kind", base::KindError("slow", base::ErrorKind::kTimeout), &ErrNetwork},
      {"network op", base::SysError("dial tcp: refused", 10061, base::ErrorKind::kNetworkOp), &ErrNetwork},
      {"path op", base::SysError("open C:\\x: denied", 5, base::ErrorKind::kPathOp), &ErrDisk},
      {"permission", base::KindError("not allowed", base::ErrorKind::kPermission), &ErrDisk},
      {"signature first", base::NewError("bad manifest signature"), &ErrSignature},
      {"ed25519", base::NewError("ED25519 verify failed"), &ErrSignature},
      {"public key", base::NewError("bad public key"), &ErrSignature},
      {"connection refused", base::NewError("Connection refused"), &ErrNetwork},
      {"http status", base::NewError("HTTP 503"), &ErrNetwork},
      {"json", base::NewError("unexpected end of JSON input"), &ErrBadData},
      {"hash", base::NewError("SHA256 mismatch"), &ErrBadData},
      {"access denied", base::NewError("Access Is Denied."), &ErrDisk},
      {"being used", base::NewError("the file is being used by another process"), &ErrDisk},
      {"no words", base::NewError("something odd happened"), nullptr},
      {"http without blank", base::NewError("https broke"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error got = ClassifyError(c.err);
    // With no class to give, the same error must come back, without added text.
    if (!c.want) {
      EXPECT_EQ(got, c.err);
      continue;
    }
    EXPECT_THAT(got, FailsWith(*c.want));
    EXPECT_FALSE(base::Is(got, c.err)) << "the cause is carried as text only";
    // For example, "HTTP 503" becomes "network error: HTTP 503".
    EXPECT_EQ(got.text(), c.want->text() + ": " + c.err.text());
  }
}

TEST(ErrorKeyTest, Table) {
  struct Case {
    base::Error err;
    std::string key;
    bool show;
  };
  // The flag is true only for disk faults and for errors that end as "err.unknown", where the
  // general message alone would say too little. ErrLauncherArch and ErrNeedConfirm are classes
  // without a key of their own and land there too. "connect: refused" gets its key through the
  // word "connect".
  const Case cases[] = {
      {base::Error(), "", false},
      {ErrNoRelease, "info.no_release", false},
      {ErrLauncherArch, "err.unknown", true},
      {ErrTestRelease, "err.test_release", false},
      {ErrNeedConfirm, "err.unknown", true},
      {base::Both(ErrNetwork, base::NewError("update: network error")), "err.network", false},
      {ErrSignature, "err.signature", false},
      {base::Detail(ErrDisk, "C:\\x"), "err.disk", true},
      {ErrGameRunning, "err.game_running", false},
      {ErrCanceled, "info.canceled", false},
      {ErrBadData, "err.bad_data", false},
      {ErrNoSpace, "err.disk_space", false},
      {ErrUpdateBusy, "err.update_busy", false},
      {base::NewError("connect: refused"), "err.network", false},
      {base::NewError("weird"), "err.unknown", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err.text());
    EXPECT_EQ(ErrorKey(c.err), std::make_pair(c.key, c.show));
  }
}

TEST(ShortErrTest, TrimsAndCutsAtCodePoints) {
  // The white space goes before the counting, so it does not use up part of the 140 characters.
  EXPECT_EQ(shortErr(base::NewError(" \n disk full \r\n")), "disk full");
  // Exactly at the limit: nothing is cut, so no ellipsis follows.
  EXPECT_EQ(shortErr(base::NewError(std::string(140, 'a'))), std::string(140, 'a'));
  EXPECT_EQ(shortErr(base::NewError(std::string(200, 'a'))), std::string(140, 'a') + "\u2026");
  std::string cyrillic;
  // The 150 letters take 300 bytes; the expected text keeps 140 letters, or 280 bytes. A limit
  // counted in bytes would keep only 70.
  for (int i = 0; i < 150; ++i) cyrillic += "\u0436";  // two bytes each
  std::string want;
  for (int i = 0; i < 140; ++i) want += "\u0436";
  EXPECT_EQ(shortErr(base::NewError(cyrillic)), want + "\u2026");
  EXPECT_EQ(shortErr(base::Error()), "");
}

// A log line that states an error's class says the rest once, however the class was wrapped.
TEST(CauseNoteTest, WhatAnErrorSaysBeyondItsClasses) {
  const base::Error engineNoRelease = base::NewError("update: no release yet");
  // Built as a raw node because its text has a form of its own: the wrapped error's text followed
  // by a remark in parentheses, not by a colon. Wrapping engineNoRelease lets CauseNote recognise
  // that beginning and remove it.
  const base::Error missing = base::Error(std::make_shared<base::Error::Node>(
      base::Error::Node{.text = engineNoRelease.text() + " (manifest.json not found (404))", .wrapped = {engineNoRelease}}));
  struct Case {
    const char* name;
    base::Error err;
    std::string note;
  } cases[] = {
      {"a class alone says nothing more", ErrNoRelease, ""},
      {"the adapters' no release", base::Both(ErrNoRelease, missing), " (manifest.json not found (404))"},
      {"a class over a detailed one", base::Both(ErrNetwork, base::Detail(engineNoRelease, "x: y")), " (x: y)"},
      {"a class over a plain error", base::Both(ErrNetwork, base::NewError("refused")), " (refused)"},
      {"detail", base::Detail(ErrDisk, "disk full"), " (disk full)"},
      {"payload", base::WithPayload(base::Detail(ErrDisk, "d"), 7), " (d)"},
      {"a prefix is said whole", base::Prefix("reading x", ErrDisk), " (reading x: " + ErrDisk.text() + ")"},
  };
  // Two rows need more than one pass. Both(ErrNetwork, Detail(engineNoRelease, "x: y")) first
  // loses "network error: ", then "update: no release yet: ", which leaves "x: y" with its inner
  // colon intact. The payload row adds no text, so CauseNote steps down to the detail and finds
  // "d". The prefix row stops at once, since its text starts with "reading x" and not with the
  // class.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CauseNote(c.err), c.note);
  }
}

}  // namespace
}  // namespace app
