/*
 * Runs the update check end to end against a local test server and temporary folders, then
 * exercises the records and helpers it is built from. A fixture test publishes a release, may put
 * the release's files into the game folder, runs a check and compares the plan, the files in the
 * state folder and the progress reports with numbers derived from the release. Several tests run a
 * first check just to leave a state folder and a cache behind, so the order of their steps
 * matters. The later tests need no server: they feed text straight to the state, cache and ".done"
 * readers, and one holds the streaming cache reader to a simpler reader that builds the whole
 * document in memory.
 */
#include "updates/client/check_internal.h"

// Release options are written with designated initializers that leave the other fields
// at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/http/http.h"
#include "base/path.h"
#include "base/time.h"
#include "testing/ed25519_signer.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"
#include "testing/nested_json.h"
#include "testing/release/release_builder.h"
#include "testing/temp_dir.h"
#include "updates/cdc/file_reader.h"
#include "updates/client/errors.h"
#include "updates/client/hooks_internal.h"
#include "updates/client/json_file.h"
#include "updates/client/engine_test_helper.h"

namespace filepath = base::filepath;

namespace updates::client {
namespace {

using base::Error;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using testing_support::FailsWith;
using testing_support::NestedArrays;
namespace fs = std::filesystem;

using CheckTest = EngineTest;

// The bytes a download needs when nothing is on the disk yet. The map is keyed by hash, so a blob
// that occurs in several files, or more than once in one file, is counted once: two files with the
// same 5000 bytes add 5000, not 10000.
int64_t DistinctBlobBytes(const Release& r) {
  std::map<std::string, int64_t> blobs;
  for (const manifest::File& f : r.manifest.Files)
    for (const manifest::Chunk& c : f.Blobs()) blobs[c.SHA256.Hex()] = c.Size;
  int64_t n = 0;
  for (const auto& [h, s] : blobs) n += s;
  return n;
}

TEST_F(CheckTest, FirstCheckOfAnEmptyFolderInstallsEverything) {
  Release r = Publish();
  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  // The game folder did not exist before; the check itself made it, as the place for its state
  // folder.
  EXPECT_TRUE(fs::is_directory(base::FsPath(game_)));
  EXPECT_TRUE(plan->FirstInstall());
  EXPECT_FALSE(plan->UpToDate());
  EXPECT_THAT(plan->Files(), ElementsAre("bin/game.exe", "data/a.pak", "readme.txt"));
  // The two lists agree here just because nothing is in place yet; with files already present,
  // Files() shrinks and ReleaseFiles() does not.
  EXPECT_EQ(plan->ReleaseFiles(), plan->Files());
  EXPECT_THAT(plan->Deletes(), IsEmpty());
  EXPECT_EQ(plan->Bytes(), DistinctBlobBytes(r));
  EXPECT_EQ(plan->InstallBytes(), 300000 + 5000 + 5);
  EXPECT_EQ(plan->ReleaseBytes(), r.manifest.TotalSize);
  EXPECT_EQ(plan->Version(), "1.0.0");
  EXPECT_EQ(server_.Requests("/client/manifest.json"), 1);
  // Being offered a release is enough to record its sequence, which is what later guards against a
  // downgrade. Nothing is installed, so the version and the installed sequence are left out, while
  // the installation time is written as the zero time.
  EXPECT_EQ(ReadFileOrDie(filepath::Join(StateDir(), "state.json")),
            R"({"channel":"client","seen_sequence":1,"installed_at":"0001-01-01T00:00:00Z"})");
  // Nothing was hashed, so nothing was reported.
  EXPECT_THAT(reports_, IsEmpty());
  // The lock is released when the check returns.
  base::Result<fsutil::Lock> l = fsutil::TryLock(filepath::Join(StateDir(), "lock"));
  EXPECT_THAT(l, IsOk());
}

// Three checks over one folder. The first hashes the files and writes the cache, the second
// believes that cache even though a file was damaged in between, and the third, a full one, reads
// the files and finds the damage.
TEST_F(CheckTest, UpToDateFolderTrustsAFreshCacheButVerifyModeHashes) {
  Publish();
  InstallSource();
  base::Result<Plan> first = Check();
  ASSERT_THAT(first, IsOk());
  EXPECT_TRUE(first->UpToDate());
  EXPECT_EQ(first->Bytes(), 0);
  // Up to date and a first install at once: the flag tells what the state recorded when the check
  // began, and that was no release. The check then records the one it found, so the next plan says
  // false.
  EXPECT_TRUE(first->FirstInstall());
  // Every file was hashed once; the last report is the total, bypassing the throttle.
  ASSERT_FALSE(reports_.empty());
  // The total covers the three files: 300000 for the executable, 5 for the readme and 5000 for the
  // pak make 305005.
  EXPECT_EQ(reports_.back(), (Progress{.Phase = ProgressPhase::kCheck, .Done = 300005 + 5000, .Total = 300005 + 5000, .File = ""}));
  // The folder found in place is recorded as installed.
  base::Result<state> st = loadState(StateDir());
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(st->version, "1.0.0");
  EXPECT_EQ(st->installedSequence, 1u);
  EXPECT_EQ(st->installedAt, std::optional<base::WallTime>(kNow));

  // Damage a file behind the cache's back: same size, and a cache entry that still
  // matches its size and modification time (as if the time had been kept).
  std::string pak = Game("data/a.pak");
  // The release's pak is filled from another seed, so the content differs while the length stays
  // 5000 and a comparison of sizes cannot tell them apart.
  WriteFileOrDie(pak, Bytes(5000, 99));
  base::Result<fsutil::FileInfo> info = fsutil::Lstat(pak);
  ASSERT_THAT(info, IsOk());
  // The chunking must be the release's own: with another one loadCache returns an empty cache, and
  // there would be no entry to adjust.
  cache c = loadCache(StateDir(), recordOf(*first).m.Chunking);
  ASSERT_TRUE(c.files.contains("data/a.pak"));
  // Rewriting the file gave it a new modification time. Copying that into the entry makes the
  // entry fresh again while its hash is still that of the undamaged content.
  c.files["data/a.pak"].mtime = unixNanos(info->modified);
  ASSERT_THAT(writeCache(StateDir(), c), IsOk());

  // The outcome is wrong about the disk on purpose: it shows that a fresh entry is taken at its
  // word. It also relies on Check starting with no reports, since the first check left some.
  base::Result<Plan> second = Check();
  ASSERT_THAT(second, IsOk());
  EXPECT_TRUE(second->UpToDate());
  EXPECT_FALSE(second->FirstInstall());
  EXPECT_THAT(reports_, IsEmpty()) << "no file may be read with a fresh cache";

  base::Result<Plan> verify = Check(/*full=*/true);
  ASSERT_THAT(verify, IsOk());
  EXPECT_THAT(verify->Files(), ElementsAre("data/a.pak"));
  // The damaged copy no longer holds the pak's content and no other file has it, so all 5000 bytes
  // must be fetched.
  EXPECT_EQ(verify->Bytes(), 5000);
  EXPECT_FALSE(reports_.empty());
}

// A small file has no chunks that could be reused, so a differing size settles the matter without
// hashing. The total of the reports shows it: 300005 holds neither the pak's 5000 bytes nor the 5
// bytes now in its place. A large file is treated differently, as
// LargeLocalFileOfAnotherSizeLendsItsChunks shows.
TEST_F(CheckTest, SmallFileOfAnotherSizeIsInstalledWithoutReading) {
  Publish();
  InstallSource();
  WriteFileOrDie(Game("data/a.pak"), "short");
  ASSERT_THAT(Check(), IsOk());
  // Only the two files of the right size were read.
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.back().Total, 300000 + 5);
}

// The check reads a folder's listing instead of a status per file; what it finds must be
// what the status of each path says, links followed.
TEST_F(CheckTest, StatusOfEachFileFollowsLinksAndRefusesFolders) {
  Publish();
  InstallSource();
  // Leaves cache entries for the files as they were, so the next check has to notice by itself
  // that something else now stands at two of the paths.
  ASSERT_THAT(Check(), IsOk());
  fs::remove(base::FsPath(Game("data/a.pak")));
  // A folder where the release has a file counts as a file to install, not as a failure of the
  // check.
  ASSERT_THAT(fsutil::MkdirAll(Game("data/a.pak")), IsOk());
#ifndef _WIN32
  // The same content behind a link: hashed through it, and found to match.
  std::string elsewhere = Game("other/readme.txt");
  ASSERT_THAT(fsutil::MkdirAll(Game("other")), IsOk());
  fs::rename(base::FsPath(Game("readme.txt")), base::FsPath(elsewhere));
  ASSERT_EQ(symlink(elsewhere.c_str(), Game("readme.txt").c_str()), 0);
#endif
  // Where links are not set up the readme is still a plain file, so the expected plan is the same
  // on both platforms. The extra "other/readme.txt" does not show in the plan because the release
  // does not name it.
  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  EXPECT_THAT(plan->Files(), ElementsAre("data/a.pak"));
}

// A large file of the wrong size must be replaced, yet it is still read, since the chunks it
// shares with the release need not be downloaded. The expected byte count is worked out here from
// the file itself rather than taken from the plan.
TEST_F(CheckTest, LargeLocalFileOfAnotherSizeLendsItsChunks) {
  Release r = Publish();
  InstallSource();
  // The local copy has 100 KiB more at its end: most chunks still match.
  std::string exe = Game("bin/game.exe");
  WriteFileOrDie(exe, ReadFileOrDie(src_.Join("bin/game.exe")) + Bytes(100000, 7));
  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  EXPECT_THAT(plan->Files(), ElementsAre("bin/game.exe"));

  cdc::Params p = testing_support::kTestChunking;
  // Cuts the local file with the release's chunking; with other parameters the boundaries, and so
  // the hashes, would not line up. The size is the release's 300000 bytes plus the 100000
  // appended. Boundaries depend on the content, so chunks before the old end come out the same,
  // while the last one may run on into the new bytes.
  auto file = cdc::FileReader::Open(exe);
  ASSERT_THAT(file, IsOk());
  base::Result<cdc::Result> local = cdc::HashReader(**file, 400000, p);
  ASSERT_THAT(local, IsOk());
  std::set<std::string> have;
  for (const cdc::Chunk& c : local->Chunks) have.insert(c.SHA256);
  int64_t want = 0;
  for (const manifest::File& f : r.manifest.Files)
    if (f.Path == "bin/game.exe")
      for (const manifest::Chunk& c : f.Chunks)
        if (!have.contains(c.SHA256.Hex())) want += c.Size;
  EXPECT_EQ(plan->Bytes(), want);
  // Keeps the test from passing when no chunk matched at all: in that case the expected count
  // above would be the whole file.
  EXPECT_LT(plan->Bytes(), 300000);
}

// The second pak adds to what is written but not to what is fetched: 310005 bytes to install,
// 305005 to download.
TEST_F(CheckTest, SameBlobInTwoFilesIsCountedOnce) {
  WriteFileOrDie(src_.Join("data/b.pak"), Bytes(5000, 2));  // the same content as a.pak
  Release r = Publish();
  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  EXPECT_EQ(plan->Files().size(), 4u);
  EXPECT_EQ(plan->InstallBytes(), 300000 + 5000 + 5000 + 5);
  EXPECT_EQ(plan->Bytes(), DistinctBlobBytes(r));
  EXPECT_EQ(plan->Bytes(), plan->InstallBytes() - 5000);
}

TEST_F(CheckTest, StagedContentIsNotCountedAgain) {
  Release r = Publish();
  ASSERT_THAT(Check(), IsOk());
  std::string staging = filepath::Join(StateDir(), "staging");
  // These pointers lead into r.manifest, so r has to stay alive and unchanged for as long as they
  // are used.
  const manifest::File* exe = nullptr;
  const manifest::File* pak = nullptr;
  for (const manifest::File& f : r.manifest.Files) {
    if (f.Path == "bin/game.exe") exe = &f;
    if (f.Path == "data/a.pak") pak = &f;
  }
  ASSERT_TRUE(exe && pak);
  // With a single chunk, the one listed as done would be the whole executable, and the test could
  // not tell a partly staged file from a complete one.
  ASSERT_GE(exe->Chunks.size(), 2u);
  // a.pak is staged completely; the first chunk of game.exe is listed as done (with
  // lines that do not count), a wrong-size ready file is not trusted.
  WriteFileOrDie(filepath::Join(staging, pak->SHA256.Hex() + ".ready"), Bytes(5000, 2));
  WriteFileOrDie(filepath::Join(staging, exe->SHA256.Hex() + ".ready"), "short");
  // Just the first line counts: blanks around a number are dropped, giving index 0, while "x" and
  // the negative number are skipped. The list therefore reads as {0}.
  WriteFileOrDie(filepath::Join(staging, exe->SHA256.Hex() + ".done"), " 0 \nx\n-1\n");
  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  // What is left to fetch: nothing for the pak, the executable without its first chunk, and the 5
  // bytes of the readme. Had the short ready file been believed, the executable would have dropped
  // out of the sum.
  EXPECT_EQ(plan->Bytes(), 300000 - exe->Chunks[0].Size + 5);
}

// Nothing is installed in this test, so the refusal rests on the sequence recorded when a release
// was merely offered.
TEST_F(CheckTest, DowngradeIsRefusedAndTheSameSequenceAccepted) {
  Publish({.sequence = 5});
  ASSERT_THAT(Check(), IsOk());
  Publish({.version = "0.9.0", .sequence = 4});
  EXPECT_THAT(Check(), FailsWith(ErrDowngrade, HasSubstr("offered sequence 4 (0.9.0), already seen 5")));
  // Sequences are compared, not versions: 5 is not lower than the 5 already seen, so a release
  // with another version passes.
  Publish({.version = "1.0.1", .sequence = 5});
  EXPECT_THAT(Check(), IsOk());
  base::Result<state> st = loadState(StateDir());
  ASSERT_THAT(st, IsOk());
  // The refused offer of 4 must not have lowered the recorded sequence, or a second try with it
  // would pass.
  EXPECT_EQ(st->seenSequence, 5u);
}

TEST_F(CheckTest, ExpiredManifestIsRefusedWithItsDateInItsOwnOffset) {
  // 2030-03-17 16:46:39 UTC is already the 18th at +08:00.
  base::Timestamp expires{.utc = kNow - 1s, .offset_sec = 8 * 3600};
  // One second past the expiry is enough for a refusal. Eight hours added to 16:46:39 give
  // 00:46:39 of the next day, so the message must name the 18th; a date printed in UTC would say
  // the 17th.
  Publish({.expires = expires});
  EXPECT_THAT(Check(), FailsWith(ErrExpired, HasSubstr("release 1.0.0 expired on 2030-03-18; the server must re-sign it")));
  // Nothing was created for a refused release.
  EXPECT_FALSE(fs::exists(base::FsPath(game_)));
}

// The manifest is signed and well formed but names a channel other than the one asked for. A valid
// signature alone must not be enough, or one channel's release could be installed in place of
// another's.
TEST_F(CheckTest, ManifestOfAnotherChannelIsRefused) {
  Publish({.channel = "launcher", .entry = "bin/game.exe"});
  EXPECT_THAT(Check(), FailsWith(ErrWrongChannel, HasSubstr(R"(got "launcher", want "client")")));
}

TEST_F(CheckTest, BadKeyIsRefusedBeforeAnyRequest) {
  Publish();
  // An Ed25519 public key has 32 bytes, so this one is a byte short.
  std::vector<uint8_t> shortKey(31, 1);
  EXPECT_THAT(CheckOptions(base::Context::Background(), server_.URL("/"), shortKey, game_, false, Opts()),
              FailsWith(ErrSignature, HasSubstr("no valid public key configured")));
  // The key is examined before the server is contacted, so a wrong configuration shows up without
  // any traffic.
  EXPECT_EQ(server_.Requests("/client/manifest.json"), 0);
}

TEST_F(CheckTest, SecondCheckWhileTheLockIsHeldIsBusy) {
  Publish();
  ASSERT_THAT(Check(), IsOk());
  base::Result<fsutil::Lock> held = fsutil::TryLock(filepath::Join(StateDir(), "lock"));
  ASSERT_THAT(held, IsOk());
  base::Result<Plan> busy = Check();
  // The count of 1 checked below is the first check's request; the busy one gave up before sending
  // its own.
  EXPECT_THAT(busy, FailsWith(ErrBusy));
  // The lock is taken before the manifest is fetched.
  EXPECT_EQ(server_.Requests("/client/manifest.json"), 1);
  // The lock object lives until the end of the test, so it has to be released by hand for the last
  // check to succeed.
  held->Unlock();
  EXPECT_THAT(Check(), IsOk());
}

TEST_F(CheckTest, DeletesSkipFoldersMissingPathsAndIgnoredPaths) {
  Publish({.deletes = {"old/dir", "user.cfg", "gone.dll", "old.dll"}, .ignore = {"*.cfg"}});
  InstallSource();
  ASSERT_TRUE(fs::create_directories(base::FsPath(Game("old/dir"))));
  WriteFileOrDie(Game("user.cfg"), "mine");
  WriteFileOrDie(Game("old.dll"), "old");
  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  // Of the four listed paths, "old/dir" is a folder, "user.cfg" matches the ignore pattern and
  // "gone.dll" does not exist, which leaves one.
  EXPECT_THAT(plan->Deletes(), ElementsAre("old.dll"));
  EXPECT_THAT(plan->Files(), IsEmpty());
  // A delete alone is work to do: there is nothing to install or download, but the folder is not
  // up to date while the old file remains.
  EXPECT_FALSE(plan->UpToDate());
  EXPECT_EQ(plan->Bytes(), 0);
}

TEST_F(CheckTest, CancelDuringHashingEndsTheCheckWithTheContextsFailure) {
  Publish();
  InstallSource();
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  Options o = Opts();
  // The first progress report cancels the context, so the check is stopped while it hashes and not
  // before it starts. The full check asked for below makes sure that files are read and reports
  // come.
  o.OnProgress = [cancel = cancel](const Progress&) { cancel(); };
  base::Result<Plan> plan =
      CheckOptions(ctx, server_.URL("/"), testing_support::TestKey().public_key, game_, true, o);
  EXPECT_THAT(plan, FailsWith(base::ErrCanceled));
  // The lock was released.
  EXPECT_THAT(fsutil::TryLock(filepath::Join(StateDir(), "lock")), IsOk());
}

// Needs no server or check, because target() works on the record's fields alone. With exePath
// empty the entry file lies in the folder like the others. Once it is set, the entry path, and no
// other, leads to the running executable.
TEST_F(CheckTest, TargetIsTheRunningExecutableForTheEntryOfASelfUpdate) {
  planRecord p;
  p.dir = game_;
  p.m.Entry = "bin/game.exe";
  EXPECT_EQ(p.target("bin/game.exe"), Game("bin/game.exe"));
  p.exePath = client_.Join("self.exe");
  EXPECT_EQ(p.target("bin/game.exe"), client_.Join("self.exe"));
  EXPECT_EQ(p.target("bin/other.exe"), Game("bin/other.exe"));
}

// ---------------------------------------------------------------------------------------
// Records and helpers.

TEST(StateTest, JSONFormAndLeniency) {
  TempDir dir;
  // Still at their zero values, the version and the installed sequence must be missing from the
  // text; the absent time is written all the same.
  state st{.channel = "client", .seenSequence = 7, .version = "", .installedSequence = 0, .installedAt = {}};
  ASSERT_THAT(writeJSON(filepath::Join(dir.path(), "state.json"), stateRecord(), st), IsOk());
  EXPECT_EQ(ReadFileOrDie(filepath::Join(dir.path(), "state.json")),
            R"({"channel":"client","seen_sequence":7,"installed_at":"0001-01-01T00:00:00Z"})");
  st.version = "2.0";
  st.installedSequence = 7;
  st.installedAt = kNow;
  ASSERT_THAT(writeJSON(filepath::Join(dir.path(), "state.json"), stateRecord(), st), IsOk());
  // With each member set, reading back must give an equal record, the installation time included.
  EXPECT_THAT(loadState(dir.path()), testing_support::HoldsValue(st));

  struct Row {
    std::string text;
    uint64_t seen;
  };
  // Leniency has two degrees. A date that does not parse costs just the date, so the sequence 3
  // survives. A sequence that is negative or given as text spoils the whole record, which then
  // reads as an empty state with sequence 0. In none of the rows does loadState fail.
  for (const Row& row : std::vector<Row>{
           {R"({"channel":"client","seen_sequence":3,"installed_at":"garbage"})", 3},
           {R"({"channel":"client","seen_sequence":-3})", 0},  // refused: the state starts afresh
           {R"({"seen_sequence":"3"})", 0},
           {"not json", 0},
       }) {
    WriteFileOrDie(filepath::Join(dir.path(), "state.json"), row.text);
    base::Result<state> got = loadState(dir.path());
    ASSERT_THAT(got, IsOk()) << row.text;
    EXPECT_EQ(got->seenSequence, row.seen) << row.text;
  }
  // A folder without a state file is the normal case before the first check, so it gives an empty
  // state and no failure.
  TempDir empty;
  EXPECT_THAT(loadState(empty.path()), testing_support::HoldsValue(state{}));
}

TEST(CacheTest, LoadKeepsOnlyACacheOfTheSameChunking) {
  TempDir dir;
  manifest::Chunking k{.Alg = "fastcdc-v1", .Min = 65536, .Avg = 131072, .Max = 262144};
  cache c{.chunking = k, .files = {}};
  // Entry "a" stands for a small file: it has no chunks, so its "c" must be left out of the text.
  // Its negative time lies before 1970 and must survive the round trip.
  c.files["a"] = cacheEntry{.size = 3, .mtime = -5, .hash = manifest::Digest::FromHex(std::string(64, 'a')), .chunks = {}};
  c.files["b"] = cacheEntry{.size = 2,
                            .mtime = 9,
                            .hash = manifest::Digest::FromHex(std::string(64, 'b')),
                            .chunks = {{.Size = 1, .SHA256 = manifest::Digest::FromHex(std::string(64, 'c'))},
                                       {.Size = 1, .SHA256 = manifest::Digest::FromHex(std::string(64, 'd'))}}};
  std::string path = filepath::Join(dir.path(), "cache.json");
  ASSERT_THAT(writeCache(dir.path(), c), IsOk());
  std::string c64(64, 'c'), d64(64, 'd'), a64(64, 'a'), b64(64, 'b');
  EXPECT_EQ(ReadFileOrDie(path), R"({"chunking":{"alg":"fastcdc-v1","min":65536,"avg":131072,"max":262144},)"
                                 R"("files":{"a":{"s":3,"m":-5,"h":")" + a64 + R"("},"b":{"s":2,"m":9,"h":")" + b64 +
                                     R"(","c":[{"size":1,"sha256":")" + c64 + R"("},{"size":1,"sha256":")" + d64 +
                                     R"("}]}}})");
  cache got = loadCache(dir.path(), k);
  // The two sides keep their entries differently: those in c were added one by one, those in got
  // were loaded from the file. Equality must therefore compare the entries and not how they are
  // stored.
  EXPECT_EQ(got.files, c.files);

  // Chunk lists depend on the parameters they were cut with, so one differing limit makes the
  // whole cache useless. The empty cache that comes back carries the chunking asked for, ready to
  // be filled and written.
  manifest::Chunking other = k;
  other.Max = 524288;
  EXPECT_THAT(loadCache(dir.path(), other).files, IsEmpty());
  EXPECT_EQ(loadCache(dir.path(), other).chunking, other);

  // A damaged cache counts as none; so does one holding a chunk that cannot serve as a source.
  const std::string chunking = R"("chunking":{"alg":"fastcdc-v1","min":65536,"avg":131072,"max":262144})";
  for (const std::string& text : {
           "{" + chunking + "}",                                                             // no files
           "{" + chunking + R"(,"files":null})",                                             // null files
           "{" + chunking + R"(,"files":[]})",                                               // files not an object
           "{" + chunking + R"(,"files":{"a":{"s":"3"}}})",                                  // size as text
           "{" + chunking + R"(,"files":{"a":{"c":[{"size":0,"sha256":")" + c64 + R"("}]}}})",  // empty chunk
           "{" + chunking + R"(,"files":{"a":{"c":[{"size":1,"sha256":"xyz"}]}}})",          // bad chunk hash
           "{" + chunking + R"(,"files":{"a":{"c":[{"size":1}]}}})",                         // chunk without hash
       }) {
    SCOPED_TRACE(text);
    WriteFileOrDie(path, text);
    EXPECT_THAT(loadCache(dir.path(), k).files, IsEmpty());
  }
  // The counterpart of the rows above: the same form with a usable chunk loads, so those were
  // refused for their damage and not for their shape. The missing time and hash do no harm.
  WriteFileOrDie(path, "{" + chunking + R"(,"files":{"a":{"s":3,"c":[{"size":1,"sha256":")" + c64 + R"("}]}}})");
  EXPECT_THAT(loadCache(dir.path(), k).files, testing::SizeIs(1));
}

// The cache as the engine once read it: a tree of the whole document through records.
// The streaming reader must accept exactly the documents this accepted, with the same
// entries.
struct treeEntry {
  int64_t size = 0;
  int64_t mtime = 0;
  // Kept as text so that a malformed hash does not fail the document. The test turns it into a
  // Digest only when comparing.
  std::string hash;
  std::vector<manifest::Chunk> chunks;
};
struct treeCache {
  manifest::Chunking chunking;
  std::map<std::string, treeEntry> files;
};
// Returns whether the document is usable; out is meaningful only then. It states the accepted
// format declaratively, which makes it the yardstick for the streaming reader: a change to the
// format has to be made in both.
bool ReadAsTree(const std::string& text, treeCache& out) {
  // For the hashes of chunks, where a malformed one is an error. An entry's own "h" does not go
  // through this codec and may hold any text.
  static const base::json::Codec<manifest::Digest> digest = base::json::Convert<manifest::Digest, std::string>(
      [](std::string&& hex, manifest::Digest& d) -> base::Error {
        d = manifest::Digest::FromHex(hex);
        return d.valid ? base::Error() : base::json::ErrValue;
      },
      [](const manifest::Digest& d) { return d.Hex(); });
  // Size and hash are both required and the size must be positive, because a chunk without them
  // could not be found or copied as a source.
  static const auto chunk = base::json::Record<manifest::Chunk>()
                                .Required("size", &manifest::Chunk::Size)
                                .Required("sha256", &manifest::Chunk::SHA256, digest)
                                .Check([](const manifest::Chunk& c) {
                                  return c.Size <= 0 ? base::json::ErrValue : base::Error();
                                });
  static const auto entry = base::json::Record<treeEntry>()
                                .Optional("s", &treeEntry::size)
                                .Optional("m", &treeEntry::mtime)
                                .Optional("h", &treeEntry::hash)
                                .Optional("c", &treeEntry::chunks, base::json::ListOf<manifest::Chunk>(chunk));
  static const auto chunking = base::json::Record<manifest::Chunking>()
                                   .Optional("alg", &manifest::Chunking::Alg)
                                   .Optional("min", &manifest::Chunking::Min)
                                   .Optional("avg", &manifest::Chunking::Avg)
                                   .Optional("max", &manifest::Chunking::Max);
  // Required also turns away a null, so a document with "files" set to null is refused, while a
  // null entry inside the map gives the defaults.
  static const auto record = base::json::Record<treeCache>()
                                 .Required("chunking", &treeCache::chunking, chunking)
                                 .Required("files", &treeCache::files, base::json::MapOf<treeEntry>(entry));
  return base::json::Decode(text, record, out).ok();
}

// Each text goes through both readers, and the tree reader decides what is right. The grouping of
// the rows into usable and damaged is for the human reader; no row states its expected outcome.
TEST(CacheTest, StreamingReaderAcceptsWhatTheTreeReaderAccepted) {
  const std::string h1(64, 'a'), h2(64, 'b'), k = R"("chunking":{"alg":"fastcdc-v1","min":65536,"avg":131072,"max":262144})";
  const std::string chunk1 = R"({"size":7,"sha256":")" + h1 + R"("})";
  const std::string chunk2 = R"({"size":9,"sha256":")" + h2 + R"("})";
  for (const std::string& text : std::vector<std::string>{
           // Usable caches.
           "{" + k + R"(,"files":{}})",                                                    // empty
           "{" + k + R"(,"files":{"a":{"s":3,"m":-5,"h":")" + h1 + R"("}}})",              // one small file
           "{" + k + R"(,"files":{"b":{"s":16,"m":1,"h":")" + h2 + R"(","c":[)" + chunk1 + "," + chunk2 +
               R"(]},"a":{"s":1}}})",                                                      // chunks; paths out of order
           "{" + k + R"(,"files":{"a":{"s":1},"a":{"s":2}}})",                             // a later entry of a path wins
           "{" + k + R"(,"files":{"a":null,"b":{"s":null,"h":null,"c":null}}})",           // nulls: defaults
           "{" + k + R"(,"files":{"a":{"c":[null,)" + chunk1 + R"(]}}})",                  // a null chunk: the default
           "{" + k + R"(,"FILES":{"a":{"S":4,"H":")" + h1 + R"("}},"x":[{"y":[1,{}]}],"z":1.5})",  // any case; unknowns
           R"({"Chunking":{"ALG":"fastcdc-v1","min":1,"avg":2,"max":3,"q":{}},"files":{"a":{"m":9,"w":[true]}}})",
           "{" + k + R"(,"files":{"a":{"h":"not hex","c":[{"size":1,"sha256":")" + h1 + R"(","z":null}]}}})",
           "\xEF\xBB\xBF{" + k + R"(,"files":{}})",                                       // a byte order mark
           "{" + k + R"(,"files":{"a":{"s":9223372036854775807,"m":-9223372036854775808}}})",  // the int64 limits
           "{" + k + R"(,"x":)" + NestedArrays(base::json::kMaxDepth - 1) + R"(,"files":{}})",  // nested to the limit
           // Damaged caches, none usable.
           "",                                                                             // empty text
           "null",                                                                         // no object
           "[]",                                                                           // not an object
           "{" + k + "}",                                                                  // no files
           R"({"files":{}})",                                                              // no chunking
           R"({"chunking":null,"files":{}})",                                              // null chunking
           "{" + k + R"(,"files":null})",                                                  // null files
           "{" + k + R"(,"files":[]})",                                                    // files not an object
           "{" + k + R"(,"files":{"a":1}})",                                               // an entry not an object
           "{" + k + R"(,"files":{"a":{"s":"3"}}})",                                       // size as text
           "{" + k + R"(,"files":{"a":{"s":1.5}}})",                                       // size not an integer
           "{" + k + R"(,"files":{"a":{"s":9223372036854775808}}})",                       // size beyond int64
           "{" + k + R"(,"files":{"a":{"h":7}}})",                                         // hash not text
           "{" + k + R"(,"files":{"a":{"c":{}}}})",                                        // chunks not a list
           "{" + k + R"(,"files":{"a":{"c":[1]}}})",                                       // a chunk not an object
           "{" + k + R"(,"files":{"a":{"c":[{"size":0,"sha256":")" + h1 + R"("}]}}})",     // empty chunk
           "{" + k + R"(,"files":{"a":{"c":[{"size":1,"sha256":"xyz"}]}}})",               // bad chunk hash
           "{" + k + R"(,"files":{"a":{"c":[{"size":1}]}}})",                              // chunk without hash
           "{" + k + R"(,"files":{"a":{"c":[{"sha256":")" + h1 + R"("}]}}})",              // chunk without size
           R"({"chunking":{"alg":1},"files":{}})",                                         // alg not text
           "{" + k + R"(,"files":{}} x)",                                                  // trailing data
           "{" + k + R"(,"files":{"a":{"s":1})",                                           // cut off
           "{" + k + R"(,"files":{"\xFF":{}}})",                                           // not UTF-8
           "{" + k + R"(,"x":)" + NestedArrays(base::json::kMaxDepth) + R"(,"files":{}})",  // nested past the limit
           "{" + k + R"(,"x":)" + NestedArrays(20000) + R"(,"files":{}})",               // far past it
       }) {
    SCOPED_TRACE(text);
    treeCache want;
    bool usable = ReadAsTree(text, want);
    std::istringstream in(text);
    cache got;
    base::Error err = decodeCache(in, got);
    // A refused document must leave nothing behind, even when good entries came before the damage,
    // as in the text that is cut off after its first entry.
    if (!usable) {
      EXPECT_THAT(err, FailsWith(base::json::ErrSyntax));
      EXPECT_THAT(got.files, IsEmpty());
      continue;
    }
    ASSERT_THAT(err, IsOk());
    EXPECT_EQ(got.chunking, want.chunking);
    // Collects the paths as forEach hands them out. Comparing them with those of the std::map
    // checks the ascending order and also catches surplus entries, which the lookups by expected
    // path would miss.
    std::vector<std::string> paths;
    got.files.forEach([&](std::string_view p, const cacheEntry&) { paths.emplace_back(p); });
    std::vector<std::string> wantPaths;
    for (const auto& [p, e] : want.files) {
      wantPaths.push_back(p);
      const cacheEntry* e2 = got.files.find(p);
      ASSERT_NE(e2, nullptr) << p;
      EXPECT_EQ(e2->size, e.size);
      EXPECT_EQ(e2->mtime, e.mtime);
      // Text that is not a hash becomes an invalid Digest on both sides, so the row with "not hex"
      // compares equal here.
      EXPECT_EQ(e2->hash, manifest::Digest::FromHex(e.hash));
      EXPECT_EQ(e2->chunks, e.chunks);
    }
    EXPECT_EQ(paths, wantPaths);
  }
}

// The entries added, erased and revived after loading read back in path order.
TEST(CacheTest, EditedEntriesAreWrittenInPathOrder) {
  TempDir dir;
  const std::string k = R"("chunking":{"alg":"fastcdc-v1","min":65536,"avg":131072,"max":262144})";
  std::istringstream in("{" + k + R"(,"files":{"b":{"s":2},"d":{"s":4},"f":{"s":6}}})");
  cache c;
  ASSERT_THAT(decodeCache(in, c), IsOk());
  // From here on the edits mix entries loaded from the file with ones added later, which are kept
  // in separate places and must still come out as one sorted list.
  c.files["e"].size = 5;             // added between loaded ones
  c.files["a"].size = 1;             // added before all
  EXPECT_EQ(c.files.erase("d"), 1u);  // a loaded one
  EXPECT_EQ(c.files.erase("d"), 0u);
  EXPECT_EQ(c.files.erase("e"), 1u);  // an added one
  c.files["f"].size = 7;              // a loaded one changed
  // The erased entry had size 4. None of it may show through when the path is used again, or an
  // old hash could be taken for that of a new file.
  EXPECT_EQ(c.files["d"].size, 0) << "a revived entry starts afresh";
  c.files["d"].size = 3;
  EXPECT_EQ(c.files.eraseIf([](std::string_view p, const cacheEntry&) { return p == "b"; }), 1u);
  ASSERT_THAT(writeCache(dir.path(), c), IsOk());
  // Traced through: b, d and f were loaded, e and a were added; d and e went, f changed to 7, d
  // came back with 3 and b was dropped. That leaves a, d and f.
  EXPECT_EQ(ReadFileOrDie(filepath::Join(dir.path(), "cache.json")),
            "{" + k + R"(,"files":{"a":{"s":1,"m":0,"h":""},"d":{"s":3,"m":0,"h":""},"f":{"s":7,"m":0,"h":""}}})");
  EXPECT_EQ(c.files.size(), 3u);
}

// Lookups with a hint, in order or not, find what plain lookups find: loaded entries,
// added ones, and none for erased or missing paths.
TEST(CacheTest, HintedLookupsFindWhatPlainLookupsFind) {
  const std::string k = R"("chunking":{"alg":"fastcdc-v1","min":65536,"avg":131072,"max":262144})";
  std::istringstream in("{" + k + R"(,"files":{"b":{"s":2},"d":{"s":4},"f":{"s":6},"h":{"s":8}}})");
  cache c;
  ASSERT_THAT(decodeCache(in, c), IsOk());
  c.files["e"].size = 5;
  EXPECT_EQ(c.files.erase("d"), 1u);
  for (const std::vector<std::string>& order : std::vector<std::vector<std::string>>{
           {"a", "b", "c", "d", "e", "f", "g", "h", "i"},  // ascending, with gaps
           {"b", "f", "h"},                                // skipping entries
           {"h", "f", "b", "b", "e"},                      // descending, repeated
       }) {
    // The hint starts at 0 for each order and is carried from one lookup to the next. In the
    // descending order it already lies beyond the path wanted, and the lookup must still find it.
    // Pointers are compared, so both lookups must reach the very same entry, or both none.
    size_t hint = 0;
    for (const std::string& p : order) EXPECT_EQ(c.files.find(p, hint), c.files.find(p)) << p;
  }
}

TEST(ReadyTest, OnlyARegularFileOfTheExactSize) {
  TempDir dir;
  WriteFileOrDie(dir.Join("x.ready"), "abc");
  EXPECT_TRUE(ready(dir.Join("x.ready"), 3));
  EXPECT_FALSE(ready(dir.Join("x.ready"), 4));
  // Size 0 is the tricky case: neither a missing file nor a folder may pass as an empty staged
  // file.
  EXPECT_FALSE(ready(dir.Join("missing.ready"), 0));
  EXPECT_FALSE(ready(dir.path(), 0));
}

TEST(ReadDoneTest, Table) {
  struct Row {
    std::string text;
    std::set<int64_t> want;
  };
  TempDir dir;
  // In the last row, 7 counts although blanks and a carriage return surround it. The empty line,
  // the negative number, "1x", "+2" and the number too large for 64 bits are skipped one by one,
  // and reading goes on to the 4 after them. The row before it shows that a last line without a
  // newline counts too.
  for (const Row& row : std::vector<Row>{
           {"", {}},
           {"0\n1\n2\n", {0, 1, 2}},
           {"5\n3", {3, 5}},
           {" 7 \r\n\n-1\n1x\n+2\n99999999999999999999999\n4\n", {4, 7}},
       }) {
    WriteFileOrDie(dir.Join("h.done"), row.text);
    EXPECT_EQ(readDone(dir.Join("h.done")), row.want) << row.text;
  }
  EXPECT_THAT(readDone(dir.Join("missing.done")), IsEmpty());
}

// Hands out a stream of n bytes in steps of at most step.
class StepReader final : public cdc::Reader {
 public:
  StepReader(int64_t n, size_t step) : left_(n), step_(step) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override {
    ++reads;
    // Once nothing is left this is 0, which is how the reader signals the end of the stream.
    size_t k = std::min<size_t>({buf.size(), step_, static_cast<size_t>(left_)});
    std::memset(buf.data(), 'x', k);
    left_ -= static_cast<int64_t>(k);
    return k;
  }
  // Counts the calls, including one that returns 0, so that a test can tell whether the reader was
  // reached at all.
  int reads = 0;

 private:
  int64_t left_;
  size_t step_;
};

TEST(ProgressReaderTest, ReportsEvery4MiBAndAtTheEnd) {
  StepReader inner(9 << 20, 1 << 20);
  std::vector<int64_t> got;
  base::Context ctx = base::Context::Background();
  progressReader r(ctx, inner, [&](int64_t n) { got.push_back(n); });
  // With steps of 1 MiB the threshold is met exactly after the fourth and the eighth read. The
  // ninth MiB stays pending until the read that returns 0. The reported numbers are increments,
  // not running totals, and add up to the 9 MiB.
  std::vector<uint8_t> buf(1 << 20);
  for (;;) {
    base::Result<size_t> n = r.Read(buf);
    ASSERT_THAT(n, IsOk());
    if (*n == 0) break;
  }
  EXPECT_THAT(got, ElementsAre(4 << 20, 4 << 20, 1 << 20));
}

TEST(ProgressReaderTest, EndedContextStopsBeforeReading) {
  StepReader inner(100, 10);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // There is no progress function here, and the reader must do without one, also when it ends with
  // 10 bytes read but not yet reported.
  progressReader r(ctx, inner, nullptr);
  std::vector<uint8_t> buf(64);
  ASSERT_THAT(r.Read(buf), IsOk());
  cancel();
  EXPECT_THAT(r.Read(buf), FailsWith(base::ErrCanceled));
  // The one call is the read before the cancel: the context is looked at first, so the second read
  // never reaches the inner reader.
  EXPECT_EQ(inner.reads, 1);
}

}  // namespace
}  // namespace updates::client
