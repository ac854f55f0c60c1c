/*
 * Installs and updates real folders from releases served by a test HTTP server, and checks on the
 * disk that a folder ends as one whole release. A test usually publishes a source folder, checks
 * the game folder against it, applies the plan and compares the two trees; publishing comes first
 * because the check reads the release from the server. Crash tests let a child process die inside
 * the commit and have the next check repair the folder. Journal tests skip the server: they write
 * the journal, backups and leftovers by hand and call the recovery directly. The free-space hook
 * is shared by the whole process, so a test that sets it must clear it again.
 */
#include "updates/client/apply_internal.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/crypto.h"
#include "base/path.h"
#include "base/text.h"
#include "testing/process.h"
#include "updates/client/engine_test_helper.h"
#include "updates/client/errors.h"
#include "updates/client/json_file.h"
#include "updates/client/staging_internal.h"

namespace filepath = base::filepath;

namespace updates::client {
namespace {

using base::Error;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::FailsWith;
using testing_support::FileExists;
namespace fs = std::filesystem;

// What a folder holds: relative path ("/"-separated) -> content, state folder left out.
using Tree = std::map<std::string, std::string>;

// The paths where two trees differ (contents are too long to print).
std::vector<std::string> Diff(const Tree& a, const Tree& b) {
  // The first pass takes paths that b lacks or holds with other content, the second those that a
  // lacks, so a path is listed once. With a = {x:1, y:2} and b = {x:1, y:3, z:4} the result is y,
  // z.
  std::vector<std::string> out;
  for (const auto& [k, v] : a)
    if (!b.contains(k) || b.at(k) != v) out.push_back(k);
  for (const auto& [k, v] : b)
    if (!a.contains(k)) out.push_back(k);
  return out;
}

// Folders get no entry of their own, so an empty folder is invisible to Diff. A root that does not
// exist reads as an empty tree, which lets tests use it for a game folder that was not installed
// yet.
Tree ReadTree(const std::string& dir) {
  Tree t;
  std::error_code ec;
  fs::path root = base::FsPath(dir);
  // The error_code forms end the walk on a failure instead of throwing; what was read up to then
  // is returned.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = base::Utf8Path(fs::relative(it->path(), root));
    // Windows gives backslashes here; the keys must match the "/"-separated paths the tests write
    // out.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // The prefix is tested on the whole relative path, so it matches the state folder at the top
    // but not "data/a.pak.vexsync-old". Backups left beside targets in subfolders, or after a name
    // at the top such as "a.txt.vexsync-old", therefore do show up as differences.
    if (rel.rfind(".vexsync", 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) t[rel] = ReadFileOrDie(base::Utf8Path(it->path()));
  }
  return t;
}

// Adds to the engine fixture the steps and the look into staging that the apply tests share.
class ApplyTest : public EngineTest {
 protected:
  // The hook outlives the test, and a failed ASSERT leaves the test body early; clearing it here
  // covers both ways out.
  ~ApplyTest() override { freeSpaceForTesting = nullptr; }

  // Checks afresh on each call, so a second Update sees what the first left on the disk. An error
  // of the check is returned the same way as one of the apply, so a test that expects a failure
  // tells them apart by kind and text.
  base::Error Update(const ProgressFunc& progress = nullptr) {
    Plan plan = BASE_TRY(Check());
    return plan.Apply(base::Context::Background(), progress);
  }

  // The count runs over the server's whole log, so a test that cares about one apply notes the
  // count before it and subtracts.
  int BlobRequests() const {
    int n = 0;
    for (const auto& r : server_.Received())
      if (r.path.find("/blobs/") != std::string::npos) ++n;
    return n;
  }

  // Staged files are named by the hash of the content they should hold, not by path: two files
  // with equal content share one, and a damaged one keeps its name. The ending comes with its dot,
  // as in Staged("a2", ".ready").
  std::string Staged(std::string_view content, std::string_view ending) const {
    return filepath::Join(filepath::Join(StateDir(), "staging"), base::Sha256Hex(content) + std::string(ending));
  }

  // Blobs lie in folders named by the first two digits of their hash: "ab12..." is served at
  // "/client/blobs/ab/ab12...". The path is that of the "client" release folder, not of
  // "client-v1" or "client-v2".
  std::string BlobPath(const std::string& hash) const {
    return "/client/blobs/" + hash.substr(0, 2) + "/" + hash;
  }
};

TEST_F(ApplyTest, FirstInstallThenNothingMoreToDo) {
  // Puts a content of size 0 through the apply as well.
  WriteFileOrDie(src_.Join("logs/empty.log"), "");
  Release r = Publish();
  std::vector<Progress> reports;
  ASSERT_THAT(Update([&](const Progress& p) { reports.push_back(p); }), IsOk());

  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
  // Equal counts mean that no blob was asked for twice, not even by parallel workers.
  EXPECT_EQ(BlobRequests(), int(r.blobs.size()));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (Progress{.Phase = ProgressPhase::kDone, .Done = 1, .Total = 1, .File = ""}));
  // Walks the full list and keeps overwriting found, so the last report of the phase wins. A phase
  // that was not reported gives an empty optional, which is why an ASSERT_TRUE precedes the uses
  // of ->.
  auto last = [&](ProgressPhase phase) {
    std::optional<Progress> found;
    for (const Progress& p : reports)
      if (p.Phase == phase) found = p;
    return found;
  };
  ASSERT_TRUE(last(ProgressPhase::kDownload));
  EXPECT_EQ(last(ProgressPhase::kDownload)->Done, last(ProgressPhase::kDownload)->Total);
  ASSERT_TRUE(last(ProgressPhase::kInstall));
  // Four files are installed: bin/game.exe, data/a.pak and readme.txt of the fixture's source, and
  // the empty log added above.
  EXPECT_EQ(last(ProgressPhase::kInstall)->Done, 4);
  EXPECT_EQ(last(ProgressPhase::kInstall)->Total, 4);

  base::Result<state> st = loadState(StateDir());
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(st->version, "1.0.0");
  EXPECT_EQ(st->installedSequence, 1u);
  EXPECT_EQ(st->installedAt, std::optional<base::WallTime>(kNow));
  EXPECT_FALSE(FileExists(filepath::Join(StateDir(), "journal.json")));
  // A finished apply takes the whole staging folder away, not just the files in it.
  EXPECT_FALSE(fs::exists(base::FsPath(filepath::Join(StateDir(), "staging"))));

  // The commit refreshed the cache: the next check reads no file, downloads nothing and
  // leaves "cache.json" as it is.
  int before = BlobRequests();
  std::string cacheFile = filepath::Join(StateDir(), "cache.json");
  std::string cached = ReadFileOrDie(cacheFile);
  ASSERT_THAT(fsutil::Chmod(cacheFile, 0444), IsOk());  // a rewrite would replace the file
  base::Result<fsutil::FileInfo> cacheBefore = fsutil::Lstat(cacheFile);
  base::Result<Plan> again = Check();
  ASSERT_THAT(again, IsOk());
  EXPECT_TRUE(again->UpToDate());
  // reports_ belongs to the fixture; the local reports, filled by the callbacks of this test, is a
  // different list.
  EXPECT_THAT(reports_, IsEmpty());
  base::Result<fsutil::FileInfo> cacheAfter = fsutil::Lstat(cacheFile);
  ASSERT_TRUE(cacheBefore && cacheAfter);
  // Equal bytes alone would not reveal a rewrite with the same content. The read-only mark does,
  // since a file put in its place would not carry it.
  EXPECT_TRUE(cacheAfter->readOnly) << "cache.json was written again";
  EXPECT_EQ(ReadFileOrDie(cacheFile), cached);
  // An up-to-date plan takes no lock and writes nothing.
  base::Result<fsutil::Lock> held = fsutil::TryLock(filepath::Join(StateDir(), "lock"));
  // The test now holds the folder's lock itself, so an Apply that tried to take it would fail as
  // busy instead of returning success.
  ASSERT_THAT(held, IsOk());
  reports.clear();
  EXPECT_THAT(again->Apply(base::Context::Background(), [&](const Progress& p) { reports.push_back(p); }), IsOk());
  // An apply with nothing to do reports 0 of 0, while one that changed the folder ends with 1 of
  // 1.
  EXPECT_THAT(reports, ElementsAre(Progress{.Phase = ProgressPhase::kDone, .Done = 0, .Total = 0, .File = ""}));
  EXPECT_EQ(BlobRequests(), before);
}

TEST_F(ApplyTest, ReleaseWithAManifestAboveOneHundredKilobytesInstalls) {
  // The contents "0" to "999" all differ, so nothing is shared and staging has to go through 16
  // batches of kStageBatch (64) contents: 15 full ones hold 960.
  for (int i = 0; i < 1000; ++i) WriteFileOrDie(src_.Join("many/file" + std::to_string(i) + ".dat"), std::to_string(i));
  Release r = Publish();
  // Guards the point of the test: should the manifest format become shorter, this fails rather
  // than quietly testing a small manifest.
  ASSERT_GT(r.manifest_json.size(), size_t(100000));
  ASSERT_THAT(Update(), IsOk());
  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
}

TEST_F(ApplyTest, UpdateOfAFewChunksDownloadsOnlyThoseAndCopiesTheRest) {
  std::string big = Bytes(3000000, 7);
  WriteFileOrDie(src_.Join("bin/game.exe"), big);
  Publish();
  ASSERT_THAT(Update(), IsOk());

  // Inverting a byte changes it whatever its value, which writing a constant would not ensure. The
  // 100 bytes keep the length, so the blobs away from this spot stay the same as in the first
  // release.
  for (size_t i = 1500000; i < 1500100; ++i) big[i] = char(~big[i]);
  WriteFileOrDie(src_.Join("bin/game.exe"), big);
  WriteFileOrDie(src_.Join("data/a.pak"), Bytes(5000, 3));
  Release r2 = Publish({.version = "1.1.0", .sequence = 2});
  // At least one new blob for the exe and one for a.pak; the upper bound leaves room for the
  // change to touch up to three blobs of the exe.
  ASSERT_GE(r2.new_blobs, 2);
  ASSERT_LE(r2.new_blobs, 4);

  int before = BlobRequests();
  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  EXPECT_THAT(plan->Files(), ElementsAre("bin/game.exe", "data/a.pak"));
  // The bound is a.pak's 5000 bytes plus three times 262144, together 791432, about a quarter of
  // the 3000000 bytes a full download of the exe would take.
  EXPECT_LT(plan->Bytes(), 5000 + 3 * 262144);
  std::set<ProgressPhase> phases;
  ASSERT_THAT(plan->Apply(base::Context::Background(), [&](const Progress& p) { phases.insert(p.Phase); }), IsOk());
  // Requests match the blobs new in this release, so the unchanged parts of the exe must have come
  // from the installed copy.
  EXPECT_EQ(BlobRequests() - before, r2.new_blobs);
  EXPECT_TRUE(phases.contains(ProgressPhase::kPrepare));
  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
  base::Result<state> st = loadState(StateDir());
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(st->version, "1.1.0");
  // The highest sequence seen moves up with the install; it is what a later, older offer is
  // refused by.
  EXPECT_EQ(st->seenSequence, 2u);
  // No old copy is left beside the targets.
  EXPECT_FALSE(FileExists(Game("bin/game.exe.vexsync-old")));
}

TEST_F(ApplyTest, VerifyModeRepairsADamagedFile) {
  Publish();
  ASSERT_THAT(Update(), IsOk());
  // Damages the installed file behind the engine's back; the release itself stays the same, so the
  // plan has this one file to repair.
  WriteFileOrDie(Game("data/a.pak"), Bytes(5000, 42));
  base::Result<Plan> plan = Check(/*full=*/true);
  ASSERT_THAT(plan, IsOk());
  EXPECT_THAT(plan->Files(), ElementsAre("data/a.pak"));
  ASSERT_THAT(plan->Apply(base::Context::Background(), nullptr), IsOk());
  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
}

TEST_F(ApplyTest, StagedFileDamagedBetweenRunsIsStagedAgain) {
  Publish();
  // A folder where readme.txt belongs stops the commit after staging, leaving ".ready" files.
  ASSERT_TRUE(fs::create_directories(base::FsPath(Game("readme.txt"))));
  // The check and the staging succeed, and the apply stops at the obstacle, so the finished
  // contents stay behind for the next run.
  EXPECT_THAT(Update(), FailsWith(ErrDisk, HasSubstr("readme.txt is a folder, expected a file")));
  // One byte of each staged content changes on the disk; the sizes stay right.
  for (const char* rel : {"bin/game.exe", "data/a.pak"}) {
    // The name is computed from the sound content in the source, so after the damage below the
    // file still claims the right hash. Just reading it again can show that it is wrong.
    std::string ready = Staged(ReadFileOrDie(src_.Join(rel)), ".ready");
    std::string bytes = ReadFileOrDie(ready);
    // Flipping one bit always changes the byte, and a single byte lies in a single blob; this is
    // why each content costs one download below.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    WriteFileOrDie(ready, bytes);
  }
  // With the obstacle gone the second commit can go through.
  fs::remove(base::FsPath(Game("readme.txt")));

  int before = BlobRequests();
  ASSERT_THAT(Update(), IsOk());
  EXPECT_EQ(BlobRequests() - before, 2);  // the damaged blob of each content, nothing more
  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
  // The full mode compares the contents themselves, so it would find a damaged byte that the cache
  // does not know of.
  base::Result<Plan> full = Check(/*full=*/true);
  ASSERT_THAT(full, IsOk());
  EXPECT_TRUE(full->UpToDate());
}

TEST_F(ApplyTest, ContentWhoseBlobsDoNotMakeUpItsHashIsNeverInstalled) {
  Publish();
  ASSERT_THAT(Update(), IsOk());
  Tree old = ReadTree(game_);
  std::string exe = Bytes(700000, 9);
  WriteFileOrDie(src_.Join("bin/game.exe"), exe);
  WriteFileOrDie(src_.Join("data/a.pak"), Bytes(5000, 3));
  Release r = Publish({.version = "2.0.0", .sequence = 2});
  ASSERT_EQ(r.manifest.Files[0].Path, "bin/game.exe");
  const std::vector<manifest::Chunk>& chunks = r.manifest.Files[0].Chunks;
  // Two chunks to swap and at least one behind them that stays in its place.
  ASSERT_GE(chunks.size(), 3u);
  size_t first = size_t(chunks[0].Size), second = size_t(chunks[1].Size);
  // Builds what the swapped list makes: the second chunk, the first, then the rest. With sizes 10
  // and 20 that is bytes 10 to 29, 0 to 9, then from 30 on.
  std::string swapped = exe.substr(first, second) + exe.substr(0, first) + exe.substr(first + second);
  // A signed manifest that lists the exe's first two chunks the other way round: every
  // blob is sound and the sizes add up, but the file they make is not the one it names.
  ASSERT_THAT(testing_support::EditManifest(root_.Join("client"),
                                            [](nlohmann::ordered_json& m) {
                                              // Whole chunk entries change places, so each hash
                                              // stays with its own size and the checks of single
                                              // blobs pass; the hash of the complete file is what
                                              // has to catch it.
                                              for (auto& f : m["files"])
                                                if (f["path"] == "bin/game.exe") std::swap(f["chunks"][0], f["chunks"][1]);
                                            }),
              IsOk());

  // The message names both hashes by their first 12 digits: the one the blobs make and the one the
  // manifest gives. The same matcher serves both attempts, so the second has to fail with the same
  // text.
  const auto wantFailure =
      FailsWith(ErrMismatch, "bin/game.exe: update: downloaded data does not match the manifest: its blobs make up "
                             "sha256 " + base::Sha256Hex(swapped).substr(0, 12) + ", not " +
                                 base::Sha256Hex(exe).substr(0, 12));
  EXPECT_THAT(Update(), wantFailure);
  EXPECT_THAT(Diff(ReadTree(game_), old), IsEmpty());
  base::Result<state> st = loadState(StateDir());
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(st->version, "1.0.0");
  // ".ready" stands for a complete content whose hash was confirmed, so a refused one must not get
  // that name; the commit installs what carries it.
  EXPECT_FALSE(FileExists(Staged(ReadFileOrDie(src_.Join("bin/game.exe")), ".ready")));

  // The next attempt finds every blob staged and verified, downloads nothing, and is
  // refused the same way.
  int before = BlobRequests();
  EXPECT_THAT(Update(), wantFailure);
  EXPECT_EQ(BlobRequests(), before);
  EXPECT_THAT(Diff(ReadTree(game_), old), IsEmpty());
}

TEST_F(ApplyTest, NoSpaceIsRefusedBeforeAnythingIsWritten) {
  Publish();
  // The hook answers in place of the real disk, here with 1000 bytes free.
  freeSpaceForTesting = [](const std::string&) { return int64_t(1000); };
  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  // The margin of 67108864 bytes alone is 0.067 GB and prints as 0.1; the 1000 free bytes print as
  // 0.0. GB counts 10^9 bytes.
  EXPECT_THAT(plan->Apply(base::Context::Background(), nullptr),
              FailsWith(ErrNoSpace, HasSubstr("need 0.1 GB free on the game disk, have 0.0 GB")));
  EXPECT_THAT(ReadTree(game_), IsEmpty());
  // is_empty throws for a missing path, so this also expects that the staging folder exists by the
  // time the space is refused.
  EXPECT_TRUE(fs::is_empty(base::FsPath(filepath::Join(StateDir(), "staging"))));
  EXPECT_EQ(BlobRequests(), 0);
}

TEST(CheckSpace, NeedIncludesTheMarginAndUnknownFreeSpacePasses) {
  TempDir dir;
  planRecord p;
  p.stateDir = dir.path();
  manifest::File big{.Path = "big.pak", .Size = 10000000000, .SHA256 = manifest::Digest::FromHex(std::string(64, 'a')), .Chunks = {}};
  p.files = {big, big};  // one content, counted once
  // More than the 10000000000 bytes of the content but less than content and margin together,
  // 10067108864, so the refusal hangs on the margin.
  freeSpaceForTesting = [](const std::string&) { return int64_t(10030000000); };
  // 10067108864 prints as 10.1 and 10030000000 as 10.0. Counting the listed content twice would
  // give 20.1.
  EXPECT_THAT(checkSpace(p), FailsWith(ErrNoSpace, HasSubstr("need 10.1 GB free on the game disk, have 10.0 GB")));
  // A negative answer means that the free space is not known; the check lets the apply go on
  // rather than block it.
  freeSpaceForTesting = [](const std::string&) { return int64_t(-1); };
  EXPECT_THAT(checkSpace(p), IsOk());
  // No fixture destructor clears the hook for a plain TEST, so it is done here.
  freeSpaceForTesting = nullptr;
}

TEST_F(ApplyTest, InterruptedStagingResumesWithoutDownloadingFinishedBlobsAgain) {
  WriteFileOrDie(src_.Join("bin/game.exe"), Bytes(3000000, 5));
  Release r = Publish();
  const manifest::File& exe = r.manifest.Files[0];
  ASSERT_EQ(exe.Path, "bin/game.exe");
  // Leaves blobs after the missing one at index 10, so the first run has work it does not get to.
  ASSERT_GT(exe.Chunks.size(), 12u);
  // One worker takes the blobs in order; the eleventh is missing on the server.
  std::string missing = exe.Chunks[10].SHA256.Hex();
  server_.Serve(BlobPath(missing), {.status = 404});

  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  // Reaches into the plan before it is applied. With more workers, blobs after the missing one
  // could finish too, and the count of ten below would depend on timing.
  recordOf(*plan).o.Workers = 1;
  EXPECT_THAT(plan->Apply(base::Context::Background(), nullptr),
              FailsWith(ErrNetwork, testing::StartsWith("bin/game.exe: ")));
  std::string content = ReadFileOrDie(src_.Join("bin/game.exe"));
  std::string part = Staged(content, ".part"), done = Staged(content, ".done");
  // Indexes 0 to 9 are recorded; the blob at index 10 failed and ended the run.
  EXPECT_EQ(readDone(done).size(), 10u);
  EXPECT_THAT(ReadTree(game_), IsEmpty());

  // Damage a finished blob and list an index this content does not have.
  WriteFileOrDie(part, std::string(1000, 'x') + ReadFileOrDie(part).substr(1000));
  // An index far past the end of the chunk list must be passed over, neither failing the resume
  // nor counting as a finished blob.
  WriteFileOrDie(done, ReadFileOrDie(done) + "999999\n");
  server_.Serve(BlobPath(missing), {.body = ReadFileOrDie(testing_support::BlobFile(root_.Join("client"), missing))});

  int before = BlobRequests();
  plan = Check();
  ASSERT_THAT(plan, IsOk());
  ASSERT_THAT(plan->Apply(base::Context::Background(), nullptr), IsOk());
  // Ten blobs were finished, but the damaged first one is fetched again: with 20 blobs in the
  // release that makes 20 - 10 + 1 = 11 requests.
  EXPECT_EQ(BlobRequests() - before, int(r.blobs.size()) - 10 + 1);
  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
}

TEST_F(ApplyTest, SharedContentIsDownloadedOnceAndLocalBlobsAreCopied) {
  std::string same = Bytes(7000, 11);
  WriteFileOrDie(src_.Join("x/one.dat"), same);
  WriteFileOrDie(src_.Join("x/two.dat"), same);
  Publish();
  ASSERT_THAT(Update(), IsOk());
  // Two files of the release need this content, yet its blob is asked for once, because staging
  // works by content and not by file.
  EXPECT_EQ(server_.Requests(BlobPath(base::Sha256Hex(same))), 1);
  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());

  // A new file made of blobs that local files already hold downloads nothing; one whose
  // local source changed since its cache entry downloads its blob again.
  std::string exe = ReadFileOrDie(src_.Join("bin/game.exe"));
  WriteFileOrDie(src_.Join("bin/copy.exe"), exe);
  WriteFileOrDie(src_.Join("x/three.dat"), same);
  Publish({.version = "2.0.0", .sequence = 2});
  // Both installed copies of the shared content are overwritten, so the blob recorded for them in
  // the cache is no longer on the disk. Using the cache entry without looking at the bytes would
  // build x/three.dat from the wrong data.
  WriteFileOrDie(Game("x/one.dat"), Bytes(7000, 12));
  WriteFileOrDie(Game("x/two.dat"), Bytes(7000, 12));
  int before = BlobRequests();
  ASSERT_THAT(Update(), IsOk());
  // The one request is for the shared content, which x/three.dat and the repair of x/one.dat and
  // x/two.dat all need. bin/copy.exe costs none, as bin/game.exe still holds its blobs.
  EXPECT_EQ(BlobRequests() - before, 1);
  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
}

TEST_F(ApplyTest, FolderInTheWayFailsBeforeAnyChange) {
  Publish();
  ASSERT_THAT(Update(), IsOk());
  WriteFileOrDie(src_.Join("data/a.pak"), Bytes(5000, 8));
  WriteFileOrDie(src_.Join("data/new.bin"), "new");
  Publish({.version = "2.0.0", .sequence = 2});
  // Taken before the obstacle is made; an empty folder would not show in the tree in either case.
  Tree old = ReadTree(game_);
  ASSERT_TRUE(fs::create_directories(base::FsPath(Game("data/new.bin"))));
  // data/a.pak changes in this release too, so a commit that started before noticing the folder
  // would show in the comparison below.
  EXPECT_THAT(Update(), FailsWith(ErrDisk, HasSubstr("data/new.bin is a folder, expected a file")));
  EXPECT_THAT(Diff(ReadTree(game_), old), IsEmpty());
  // No journal is left, so the next check has nothing to undo.
  EXPECT_FALSE(FileExists(filepath::Join(StateDir(), "journal.json")));
}

TEST_F(ApplyTest, FolderThatAFileReplacesStaysWhenItHoldsThePlayersOwnFiles) {
  WriteFileOrDie(src_.Join("data/x/y"), "y");
  Publish();
  ASSERT_THAT(Update(), IsOk());
  fs::remove_all(base::FsPath(src_.Join("data/x")));
  WriteFileOrDie(src_.Join("data/x"), "x, a file now");
  // Listing data/x/y as deleted accounts for the release's own file in the folder. Without the
  // extra file below, the folder could be moved aside and replaced, as the crash tests do.
  Publish({.version = "2.0.0", .sequence = 2, .deletes = {"data/x/y"}});
  // A file the release does not know; moving the folder away would take it along, so the update
  // has to stop.
  WriteFileOrDie(Game("data/x/shot.png"), "the player's");
  Tree old = ReadTree(game_);
  EXPECT_THAT(Update(), FailsWith(ErrDisk, HasSubstr("data/x is a folder, expected a file")));
  EXPECT_THAT(Diff(ReadTree(game_), old), IsEmpty());
}

TEST_F(ApplyTest, PlanOlderThanWhatAnotherProcessInstalledIsRefused) {
  Publish();
  base::Result<Plan> stale = Check();
  ASSERT_THAT(stale, IsOk());
  // Meanwhile another process installs a newer release into the folder.
  WriteFileOrDie(src_.Join("data/a.pak"), Bytes(5000, 13));
  // Goes to a folder of its own on the server, so the first release stays in place for the plan
  // already made.
  Publish({.out = root_.Join("client-v2"), .version = "2.0.0", .sequence = 2});
  Options o = Opts();
  // Changes just where the release is read from. Both plans share the game folder and its state
  // folder, which is how the stale one can learn of sequence 2.
  o.ChannelDir = "client-v2";
  base::Result<Plan> newer = CheckOptions(base::Context::Background(), server_.URL("/"),
                                          testing_support::TestKey().public_key, game_, false, o);
  ASSERT_THAT(newer, IsOk());
  ASSERT_THAT(newer->Apply(base::Context::Background(), nullptr), IsOk());

  // The stale plan passed its own check when sequence 1 was the newest, so the refusal has to come
  // from Apply looking at the state again.
  EXPECT_THAT(stale->Apply(base::Context::Background(), nullptr),
              FailsWith(ErrDowngrade, HasSubstr("offered sequence 1 (1.0.0), already seen 2")));
  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
  base::Result<state> st = loadState(StateDir());
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(st->version, "2.0.0");
}

TEST_F(ApplyTest, StateFolderEntriesOfTheWrongTypeAreRemovedAndStartAfresh) {
  Publish();
  std::string pakReady = base::Sha256Hex(ReadFileOrDie(src_.Join("data/a.pak"))) + ".ready";
  struct Case {
    std::string path;  // inside the state folder
    bool folder;       // planted as a folder (with a file in it), else as a file
  } cases[] = {{"state.json", true}, {"staging", false}, {"staging/" + pakReady, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The distance from the start of the array is the index, giving g-0, g-1 and g-2; this works
    // because c is a reference and not a copy. game_ is set before StateDir() is asked, since the
    // state folder lies inside it.
    game_ = client_.Join("g-" + std::to_string(&c - cases));
    std::string planted = filepath::Join(StateDir(), c.path);
    // The planted folder gets a file inside, so a plain removal of an empty folder would not be
    // enough.
    WriteFileOrDie(c.folder ? filepath::Join(planted, "inner") : planted, "x");
    EXPECT_THAT(Update(), IsOk());
    EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
    base::Result<fsutil::FileInfo> info = fsutil::Lstat(planted);
    // Either nothing is there any more, as with staging after a finished apply, or an entry of the
    // other type took the place, as with state.json. What must not remain is the planted type.
    EXPECT_FALSE(info && info->type == (c.folder ? fsutil::FileType::kDirectory : fsutil::FileType::kRegular));
  }
  base::Result<state> st = loadState(filepath::Join(client_.Join("g-0"), ".vexsync/client"));
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(st->version, "1.0.0");
}

TEST_F(ApplyTest, SecondCheckDuringAnApplyIsBusy) {
  Publish();
  base::Result<Plan> plan = Check();
  ASSERT_THAT(plan, IsOk());
  // Empty until the first progress report, so the test can tell a check that did not run from one
  // that failed.
  std::optional<base::Result<Plan>> during;
  ASSERT_THAT(plan->Apply(base::Context::Background(),
                          [&](const Progress&) {
                            // Runs in the middle of the apply, which holds the folder's lock, so
                            // the check cannot get it even within the same process. The first
                            // report is enough; later ones leave the result alone.
                            if (!during) during = Check();
                          }),
              IsOk());
  ASSERT_TRUE(during.has_value());
  EXPECT_THAT(*during, FailsWith(ErrBusy));
}

// ---------------------------------------------------------------------------------------
// Crash safety: a child process dies at every point of the commit; the next check
// recovers, and every file is the old or the new release, never a mix.

class CrashTest : public ApplyTest {
 protected:
  // Publishes the source as the first release into "client-v1", lets change turn it into
  // the second and publishes that into "client" with deletes.
  void PublishBoth(const std::function<void()>& change, std::vector<std::string> deletes) {
    // Must be read before anything changes the source, as v2_ below must be read after change has
    // run; the two trees are what recovery is measured against.
    v1_ = ReadTree(src_.path());
    Publish({.out = root_.Join("client-v1")});
    std::string exe = ReadFileOrDie(src_.Join("bin/game.exe"));
    // Ten inverted bytes put bin/game.exe into the second release whatever change does, so it has
    // an entry in each commit tested here.
    for (size_t i = 100000; i < 100010; ++i) exe[i] = char(~exe[i]);
    WriteFileOrDie(src_.Join("bin/game.exe"), exe);
    change();
    v2_ = ReadTree(src_.path());
    Publish({.version = "2.0.0", .sequence = 2, .deletes = std::move(deletes)});
  }

  // Installs the first release into folder.
  void InstallV1(const std::string& folder) {
    // Differs from a usual check in the server folder alone. The state goes where the later update
    // looks for it, so the helper process sees an ordinary installed folder.
    Options o = Opts();
    o.ChannelDir = "client-v1";
    base::Result<Plan> plan = CheckOptions(base::Context::Background(), server_.URL("/"),
                                           testing_support::TestKey().public_key, folder, false, o);
    ASSERT_THAT(plan, IsOk());
    ASSERT_THAT(plan->Apply(base::Context::Background(), nullptr), IsOk());
    ASSERT_THAT(Diff(ReadTree(folder), v1_), IsEmpty());
  }

  // For each point, in a fresh folder at the first release: a child dies there while it
  // installs the second, then a check recovers and an apply finishes.
  void CrashAtEveryPoint(const std::vector<std::string>& points) {
    // The folder is new for each point, so what one crash leaves cannot help or disturb the next.
    // PublishBoth has to run first, as it fills v1_ and v2_ and the server.
    for (const std::string& point : points) {
      SCOPED_TRACE(point);
      // Drops the colon, which Windows does not allow in a file name: "entry:3" gives "g-entry3".
      // Without a colon find returns npos, and npos + 1 wraps to 0, so "committed" gives
      // "g-committedcommitted".
      game_ = client_.Join("g-" + point.substr(0, point.find(':')) + point.substr(point.find(':') + 1));
      InstallV1(game_);
      base::Result<int> code = testing_support::RunProcess(
          testing_support::SiblingExecutable("apply_crash_test_helper"), {server_.URL("/"), game_, point});
      // Any other code means that the child did not die at the point: 0 if the commit has fewer
      // entries than asked for, 1 if it failed earlier.
      ASSERT_THAT(code, testing_support::HoldsValue(42));
      ASSERT_TRUE(FileExists(filepath::Join(StateDir(), "journal.json")));

      // Right after the crash each file is whole: the old or the new content, or absent
      // where that release has none.
      for (const auto& [rel, content] : ReadTree(game_)) {
        // Backups hold old content under a name neither release has, so they would fail the test
        // below without being wrong.
        if (rel.find(".vexsync-old") != std::string::npos) continue;
        // Judges file by file: right after the crash some files may be old and others new, but
        // none may be half written. The folder as a whole is judged after the recovery.
        bool isOld = v1_.contains(rel) && v1_.at(rel) == content;
        bool isNew = v2_.contains(rel) && v2_.at(rel) == content;
        EXPECT_TRUE(isOld || isNew) << rel;
      }

      // The check takes the lock and recovers before it looks at the files, so the plan already
      // describes the repaired folder.
      base::Result<Plan> plan = Check();
      ASSERT_THAT(plan, IsOk());
      EXPECT_FALSE(FileExists(filepath::Join(StateDir(), "journal.json")));
      // The "committed" mark decides the direction: with it the second release is kept and just
      // the backups go, without it the entries are undone, however many were carried out.
      if (point == "committed") {
        EXPECT_THAT(Diff(ReadTree(game_), v2_), IsEmpty());
        EXPECT_TRUE(plan->UpToDate());
      } else {
        EXPECT_THAT(Diff(ReadTree(game_), v1_), IsEmpty());
        EXPECT_FALSE(plan->UpToDate());
      }
      ASSERT_THAT(plan->Apply(base::Context::Background(), nullptr), IsOk());
      EXPECT_THAT(Diff(ReadTree(game_), v2_), IsEmpty());
      EXPECT_THAT(ReadTree(filepath::Join(game_, "data")), testing::Not(testing::Contains(testing::Key(
                                                                testing::HasSubstr(".vexsync")))));
      // Looks once more from the outside: after recovery and apply, a further check finds nothing
      // to do.
      EXPECT_THAT(Check(), testing_support::HoldsValue(testing::Property(&Plan::UpToDate, true)));
    }
  }

  // The source folder as the first and the second release.
  Tree v1_, v2_;
};

// At entry:4 all the targets are already new, but the journal does not say "committed" yet, so
// recovery still returns to the first release.
TEST_F(CrashTest, EveryCrashPointRecoversToOneWholeRelease) {
  WriteFileOrDie(src_.Join("old.txt"), "to be deleted");
  PublishBoth(
      [&] {
        fs::remove(base::FsPath(src_.Join("old.txt")));
        WriteFileOrDie(src_.Join("data/a.pak"), Bytes(5000, 9));
        WriteFileOrDie(src_.Join("data/new.bin"), "brand new");
      },
      {"old.txt"});
  // Entries: bin/game.exe, data/a.pak, data/new.bin, then the delete of old.txt.
  CrashAtEveryPoint({"entry:1", "entry:2", "entry:3", "entry:4", "committed"});
}

// The file has to make room before the folder of the same name can be created, hence its entry
// comes first. Undoing runs backwards, so y and z leave the folder before the file is put back,
// and the emptied folder must not stand in its way.
TEST_F(CrashTest, FileThatBecomesAFolderRecoversAtEveryPoint) {
  WriteFileOrDie(src_.Join("data/x"), "x, a file");
  PublishBoth(
      [&] {
        fs::remove(base::FsPath(src_.Join("data/x")));
        WriteFileOrDie(src_.Join("data/x/y"), "y under the folder x");
        WriteFileOrDie(src_.Join("data/x/z"), "z under the folder x");
      },
      {});
  // Entries: data/x moved aside, bin/game.exe, data/x/y, data/x/z.
  CrashAtEveryPoint({"entry:1", "entry:2", "entry:3", "entry:4", "committed"});
}

// The folder moves aside as a whole, so its two deletes need no entries of their own and three
// entries remain. The nested z checks that the way back restores the full depth and not just the
// first level.
TEST_F(CrashTest, FolderThatBecomesAFileRecoversAtEveryPoint) {
  WriteFileOrDie(src_.Join("data/x/y"), "y under the folder x");
  WriteFileOrDie(src_.Join("data/x/deeper/z"), "z further down");
  PublishBoth(
      [&] {
        fs::remove_all(base::FsPath(src_.Join("data/x")));
        WriteFileOrDie(src_.Join("data/x"), "x, a file now");
      },
      {"data/x/y", "data/x/deeper/z"});
  // Entries: the folder data/x moved aside, bin/game.exe, data/x.
  CrashAtEveryPoint({"entry:1", "entry:2", "entry:3", "committed"});
}

#ifdef _WIN32
TEST_F(ApplyTest, FileHeldOpenFailsInUseAndRollsBackIntoStaging) {
  for (const char* name : {"a", "b", "c", "d", "e"}) WriteFileOrDie(src_.Join(std::string("m/") + name), name);
  Publish();
  ASSERT_THAT(Update(), IsOk());
  Tree old = ReadTree(game_);
  for (const char* name : {"a", "b", "c", "d", "e"}) WriteFileOrDie(src_.Join(std::string("m/") + name), std::string(name) + "2");
  Publish({.version = "2.0.0", .sequence = 2});

  std::wstring held = base::Utf8ToWide(Game("m/c"));
  // A share mode of 0 refuses others an open of the file, also one for renaming or deleting, until
  // the handle is closed.
  HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Error e = Update();
  // Closed before the checks, because ReadTree has to open m/c itself.
  CloseHandle(h);
  // m/a and m/b come before m/c in the commit and are already replaced when it fails, so the
  // rollback has real work to do.
  EXPECT_THAT(e, FailsWith(ErrInUse, HasSubstr("replacing m/c")));
  EXPECT_THAT(Diff(ReadTree(game_), old), IsEmpty());
  EXPECT_FALSE(FileExists(filepath::Join(StateDir(), "journal.json")));
  // The new contents already installed went back into staging.
  EXPECT_TRUE(FileExists(Staged("a2", ".ready")));
  EXPECT_TRUE(FileExists(Staged("b2", ".ready")));

  int before = BlobRequests();
  ASSERT_THAT(Update(), IsOk());
  // The retry finds the contents in staging, including a2 and b2, which had been installed and
  // were taken back, so it downloads nothing.
  EXPECT_EQ(BlobRequests(), before);
  EXPECT_THAT(Diff(ReadTree(game_), ReadTree(src_.path())), IsEmpty());
}
#endif

// ---------------------------------------------------------------------------------------
// The journal and the leftovers as files.

class JournalTest : public testing::Test {
 protected:
  std::string In(std::string_view rel) const { return dir_.Join(std::string(rel)); }
  void WriteJournal(const journal& j) {
    ASSERT_THAT(writeJSON(filepath::Join(stateDir_, "journal.json"), journalRecord(), j), IsOk());
  }
  // A release of these manifest paths in the folder; exe: the one that is the running
  // executable.
  releaseTargets Release(std::initializer_list<const char*> paths, const char* exe = nullptr) const {
    // Places each path in the temporary folder as a plan would. Without exe the third argument is
    // empty, and then no target may have a backup of the ".old" form.
    std::vector<std::pair<std::string, std::string>> targets;
    for (const char* p : paths) targets.emplace_back(p, In(p));
    return releaseTargets(dir_.path(), targets, exe ? In(exe) : std::string());
  }
  // elsewhere_ stands for the disk outside the game folder, where the engine has no business.
  TempDir dir_, elsewhere_;
  // Built from dir_, so it has to be declared after it.
  std::string stateDir_ = dir_.Join(".vexsync/client");
};

TEST_F(JournalTest, KeysAreWrittenInTheirOrderAndReadBack) {
  journal j{.version = "2.0.0",
            .committed = false,
            .entries = {{.path = "a.txt", .target = "/g/a.txt", .backup = "/g/a.txt.vexsync-old", .hadOld = true,
                         .del = false, .sha256 = std::string(64, 'b'), .size = 5},
                        {.path = "n.txt", .target = "/g/n.txt", .backup = "", .hadOld = false, .del = false,
                         .sha256 = std::string(64, 'c'), .size = 0},
                        {.path = "d.txt", .target = "/g/d.txt", .backup = "/g/d.txt.vexsync-old", .hadOld = true,
                         .del = true, .sha256 = "", .size = 0}}};
  // Members at their empty value are left out of an entry: n.txt has no backup, no delete and no
  // size, d.txt no sha256 and no size. had_old and the journal's own members are written even when
  // false.
  base::Result<std::string> text = base::json::Encode(j, journalRecord(), base::json::Style::kCompact);
  EXPECT_THAT(text, testing_support::HoldsValue(R"({"version":"2.0.0","committed":false,"entries":[)"
            R"({"path":"a.txt","target":"/g/a.txt","backup":"/g/a.txt.vexsync-old","had_old":true,"sha256":")" +
                std::string(64, 'b') + R"(","size":5},)"
            R"({"path":"n.txt","target":"/g/n.txt","had_old":false,"sha256":")" + std::string(64, 'c') + R"("},)"
            R"({"path":"d.txt","target":"/g/d.txt","backup":"/g/d.txt.vexsync-old","had_old":true,"delete":true}]})"));
  ASSERT_THAT(text, IsOk());
  journal back;
  ASSERT_THAT(base::json::Decode(*text, journalRecord(), back), IsOk());
  EXPECT_EQ(back, j);
  // A number given as text is refused rather than converted, so such a journal counts as damaged.
  EXPECT_THAT(base::json::Decode(R"({"entries":[{"size":"5"}]})", journalRecord(), back),
              FailsWith(base::json::ErrType));
}

TEST_F(JournalTest, UnreadableOrDamagedJournalIsHandled) {
  ASSERT_THAT(fsutil::MkdirAll(stateDir_), IsOk());
  EXPECT_THAT(recoverJournal(stateDir_, Release({})), IsOk());  // none
  WriteFileOrDie(filepath::Join(stateDir_, "journal.json"), "{not json");
  // Damage is no error to the caller: a journal that cannot be parsed names nothing to undo, and
  // keeping it would bring the same failure at the next lock.
  EXPECT_THAT(recoverJournal(stateDir_, Release({})), IsOk());
  EXPECT_FALSE(FileExists(filepath::Join(stateDir_, "journal.json")));
}

TEST_F(JournalTest, CommittedJournalRemovesBackupsAndUncommittedRestoresThem) {
  // The disk as a crash just before the "committed" write leaves it: a.txt replaced, n.txt new,
  // d.txt moved aside as deleted.
  WriteFileOrDie(In("a.txt"), "new a");
  WriteFileOrDie(In("a.txt.vexsync-old"), "old a");
  WriteFileOrDie(In("n.txt"), "new n");
  WriteFileOrDie(In("d.txt.vexsync-old"), "deleted d");
  // Copies of a shared content that a crash left beside their targets.
  WriteFileOrDie(In("a.txt.vexsync-new"), "new a");
  WriteFileOrDie(In("n.txt.vexsync-new"), "new");
  journal j{.version = "2",
            .committed = false,
            .entries = {{.path = "a.txt", .target = In("a.txt"), .backup = In("a.txt.vexsync-old"), .hadOld = true,
                         .del = false, .sha256 = base::Sha256Hex("new a"), .size = 5},
                        {.path = "n.txt", .target = In("n.txt"), .backup = "", .hadOld = false, .del = false,
                         .sha256 = base::Sha256Hex("new n"), .size = 5},
                        {.path = "d.txt", .target = In("d.txt"), .backup = In("d.txt.vexsync-old"), .hadOld = true,
                         .del = true, .sha256 = "", .size = 0}}};
  WriteJournal(j);
  releaseTargets release = Release({"a.txt", "d.txt", "n.txt"});
  ASSERT_THAT(recoverJournal(stateDir_, release), IsOk());
  // a.txt and d.txt come back from their backups, n.txt goes because nothing was there before, and
  // both ".vexsync-new" copies are gone, the incomplete one included.
  EXPECT_THAT(Diff(ReadTree(dir_.path()), (Tree{{"a.txt", "old a"}, {"d.txt", "deleted d"}})), IsEmpty());
  EXPECT_FALSE(FileExists(filepath::Join(stateDir_, "journal.json")));

  WriteFileOrDie(In("a.txt.vexsync-old"), "old a");
  WriteFileOrDie(In("d.txt.vexsync-old"), "deleted d");
  WriteFileOrDie(In("n.txt.vexsync-new"), "new n");
  // The rollback brought d.txt back; a committed delete has none at its target.
  fs::remove(base::FsPath(In("d.txt")));
  j.committed = true;
  WriteJournal(j);
  ASSERT_THAT(recoverJournal(stateDir_, release), IsOk());
  // a.txt keeps "old a" although the journal gives the hash of "new a": after the commit, recovery
  // clears the backups and copies and leaves the targets as they are.
  EXPECT_THAT(Diff(ReadTree(dir_.path()), (Tree{{"a.txt", "old a"}})), IsEmpty());
}

TEST_F(JournalTest, PlantedPathsOutsideTheFolderAreNeverTouched) {
  std::string outside = elsewhere_.Join("precious.txt");
  WriteFileOrDie(outside, "precious");
  // Begins like the target "save" but does not carry a suffix of the engine, so it must not pass
  // as its backup.
  std::string notBackup = In("save.dat");
  WriteFileOrDie(notBackup, "player data");
  releaseTargets release = Release({"save", "y", "z"});
  // A committed journal naming files elsewhere as backups, and an uncommitted one naming a
  // file elsewhere as a new file whose hash matches.
  WriteJournal({.version = "2", .committed = true,
                .entries = {{.path = "x", .target = elsewhere_.Join("precious"), .backup = outside, .hadOld = true,
                             .del = false, .sha256 = "", .size = 0},
                            {.path = "save", .target = In("save"), .backup = notBackup, .hadOld = true,
                             .del = false, .sha256 = "", .size = 0}}});
  ASSERT_THAT(recoverJournal(stateDir_, release), IsOk());
  // Both entries use manifest paths of the release, y and z, with targets that lead outside. The
  // second starts with the folder's own path and climbs out by "..", which a plain comparison of
  // the start would let through; the two temporary folders lie side by side, so it reaches the
  // real file.
  WriteJournal({.version = "2", .committed = false,
                .entries = {{.path = "y", .target = outside, .backup = "", .hadOld = false, .del = false,
                             .sha256 = base::Sha256Hex("precious"), .size = 8},
                            {.path = "z", .target = In("../" + filepath::Base(elsewhere_.path()) + "/precious.txt"),
                             .backup = "", .hadOld = false, .del = false, .sha256 = base::Sha256Hex("precious"),
                             .size = 8}}});
  ASSERT_THAT(recoverJournal(stateDir_, release), IsOk());
  EXPECT_EQ(ReadFileOrDie(outside), "precious");
  EXPECT_EQ(ReadFileOrDie(notBackup), "player data");
}

TEST_F(JournalTest, PlantedPathsThatAreNoTargetsOfTheReleaseAreNeverTouched) {
  // The player's own files, named like what a journal or the leftovers list.
  const Tree mine = {{"saves/slot1", "slot 1"}, {"saves/slot1.old", "slot 1 before"},
                     {"saves/slot2.vexsync-old", "slot 2 before"}, {"a.txt.old", "not the launcher"}};
  for (const auto& [rel, content] : mine) WriteFileOrDie(In(rel), content);
  WriteFileOrDie(In("a.txt"), "a");
  // "saves" is a target itself, which must not make the files below it targets too.
  releaseTargets release = Release({"a.txt", "saves"});
  WriteJournal({.version = "2", .committed = false,
                .entries = {// a new file whose hash matches: the rollback would remove it
                            {.path = "saves/slot1", .target = In("saves/slot1"), .backup = "", .hadOld = false,
                             .del = false, .sha256 = base::Sha256Hex("slot 1"), .size = 6},
                            // a target of the release under another manifest path
                            {.path = "saves/slot1", .target = In("a.txt"), .backup = "", .hadOld = false,
                             .del = false, .sha256 = base::Sha256Hex("a"), .size = 1},
                            // a delete whose backup would be put back over the player's file
                            {.path = "saves/slot1", .target = In("saves/slot1"), .backup = In("saves/slot1.old"),
                             .hadOld = true, .del = true, .sha256 = "", .size = 0},
                            // ".old" is the launcher's own backup form only
                            {.path = "a.txt", .target = In("a.txt"), .backup = In("a.txt.old"), .hadOld = true,
                             .del = false, .sha256 = base::Sha256Hex("a"), .size = 1}}});
  // Entries that do not belong to the release are dropped and the recovery still succeeds; an
  // error here would block the folder for good.
  ASSERT_THAT(recoverJournal(stateDir_, release), IsOk());
  // A committed journal would have its backups removed, and this one names the player's file in
  // the engine's own form. What rules it out is that saves/slot2 is no target.
  WriteJournal({.version = "2", .committed = true,
                .entries = {{.path = "saves/slot2", .target = In("saves/slot2"), .backup = In("saves/slot2.vexsync-old"),
                             .hadOld = true, .del = false, .sha256 = "", .size = 0}}});
  ASSERT_THAT(recoverJournal(stateDir_, release), IsOk());
  EXPECT_FALSE(FileExists(filepath::Join(stateDir_, "journal.json")));

  // Leftovers: only old copies of the release's targets go, the launcher's ".old" form
  // only for the running executable.
  WriteFileOrDie(In("bin/game.exe.vexsync-old-k2j4"), "old");
  WriteFileOrDie(In("bin/launcher.exe.old"), "old launcher");
  addLeftovers(stateDir_, {In("bin/game.exe.vexsync-old-k2j4"), In("bin/launcher.exe.old"), In("saves/slot1.old"),
                           In("saves/slot2.vexsync-old"), In("a.txt.old"), elsewhere_.Join("precious.txt")});
  // Naming bin/launcher.exe as the running executable is what lets its ".old" copy go; a.txt.old
  // has the same ending but stays, as a.txt is an ordinary target.
  cleanupLeftovers(stateDir_, Release({"a.txt", "bin/game.exe", "bin/launcher.exe"}, "bin/launcher.exe"));
  EXPECT_FALSE(FileExists(In("bin/game.exe.vexsync-old-k2j4")));
  EXPECT_FALSE(FileExists(In("bin/launcher.exe.old")));
  // Two paths were removed and the other four dropped as foreign, so nothing is left to list and
  // the file goes too.
  EXPECT_FALSE(FileExists(filepath::Join(stateDir_, "leftovers.json")));
  Tree want = mine;
  want["a.txt"] = "a";
  EXPECT_THAT(Diff(ReadTree(dir_.path()), want), IsEmpty());
}

// Makes link a link to the folder target: a symbolic link on POSIX, a junction on Windows.
// False when the system cannot make one here.
bool MakeFolderLink(const std::string& link, const std::string& target) {
#ifdef _WIN32
  std::wstring l = base::Utf8ToWide(link);
  // A junction is an existing empty folder that gets reparse data attached, so the folder is made
  // first.
  if (!CreateDirectoryW(l.c_str(), nullptr)) return false;
  // Opening a folder takes the backup-semantics flag; the reparse flag addresses the folder itself
  // instead of following it.
  HANDLE h = CreateFileW(l.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // A mount-point reparse buffer: tag, data length, reserved, then the offsets and lengths
  // of the substitute name ("\??\" form) and the print name, both stored with their NULs.
  std::wstring sub = L"\\??\\" + base::Utf8ToWide(target), print = base::Utf8ToWide(target);
  // 8 bytes of header, 8 for the four 16-bit offsets and lengths, then both names with their NULs
  // at 2 bytes a character. A target of 4 characters has a substitute name of 8, so the buffer
  // takes 16 + (9 + 5) * 2 = 44 bytes.
  std::vector<uint8_t> buf(8 + 8 + (sub.size() + 1 + print.size() + 1) * 2);
  auto put16 = [&](size_t at, size_t v) { buf[at] = uint8_t(v), buf[at + 1] = uint8_t(v >> 8); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buf.data(), &tag, 4);
  // The data length leaves out the 8 header bytes: 36 of the 44 in that example.
  put16(4, buf.size() - 8);
  put16(8, 0);
  put16(10, sub.size() * 2);
  // Offsets count from the start of the names and step over the NUL, while lengths leave it out:
  // the substitute name is 16 bytes long, and the print name starts at 18.
  put16(12, (sub.size() + 1) * 2);
  put16(14, print.size() * 2);
  std::memcpy(buf.data() + 16, sub.c_str(), (sub.size() + 1) * 2);
  std::memcpy(buf.data() + 16 + (sub.size() + 1) * 2, print.c_str(), (print.size() + 1) * 2);
  DWORD got = 0;
  BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), DWORD(buf.size()), nullptr, 0, &got, nullptr);
  CloseHandle(h);
  // Asks the file layer the engine uses whether it sees a link. If it does not, the result is
  // false and the caller skips its test rather than run it without a link.
  base::Result<fsutil::FileInfo> info = fsutil::Lstat(link);
  return ok && info && info->type == fsutil::FileType::kSymlink;
#else
  return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

TEST_F(JournalTest, PathsThroughAFolderLinkAreNeverTouched) {
  // "linked" inside the folder leads elsewhere; the release has files under that name.
  const Tree there = {{"a.txt", "outside a"}, {"b.txt", "outside b"}, {"b.txt.vexsync-old", "outside old b"}};
  for (const auto& [rel, content] : there) WriteFileOrDie(elsewhere_.Join(rel), content);
  ASSERT_THAT(fsutil::MkdirAll(dir_.path()), IsOk());
  if (!MakeFolderLink(In("linked"), elsewhere_.path())) GTEST_SKIP() << "this system makes no folder links here";
  // As text these targets lie inside the folder and belong to the release, so the link on their
  // way is the one reason to refuse them.
  releaseTargets release = Release({"linked/a.txt", "linked/b.txt"});
  // Undoing this would remove the outside a.txt, whose hash matches, and put the outside backup
  // over b.txt. Marked as committed further down, it would remove that backup instead.
  journal j{.version = "2",
            .committed = false,
            .entries = {{.path = "linked/a.txt", .target = In("linked/a.txt"), .backup = "", .hadOld = false,
                         .del = false, .sha256 = base::Sha256Hex("outside a"), .size = 9},
                        {.path = "linked/b.txt", .target = In("linked/b.txt"), .backup = In("linked/b.txt.vexsync-old"),
                         .hadOld = true, .del = false, .sha256 = base::Sha256Hex("new b"), .size = 5}}};
  WriteJournal(j);
  ASSERT_THAT(recoverJournal(stateDir_, release), IsOk());
  j.committed = true;
  WriteJournal(j);
  ASSERT_THAT(recoverJournal(stateDir_, release), IsOk());
  addLeftovers(stateDir_, {In("linked/b.txt.vexsync-old")});
  cleanupLeftovers(stateDir_, release);
  EXPECT_THAT(Diff(ReadTree(elsewhere_.path()), there), IsEmpty());
  EXPECT_FALSE(FileExists(filepath::Join(stateDir_, "journal.json")));
  EXPECT_FALSE(FileExists(filepath::Join(stateDir_, "leftovers.json")));
}

TEST_F(JournalTest, LeftoversKeepWhatCannotBeRemovedAndAnUnreadableListIsNotReplaced) {
  std::string busy = In("a.txt.vexsync-old");  // a folder with content: its removal fails
  WriteFileOrDie(filepath::Join(busy, "inner"), "x");
  addLeftovers(stateDir_, {busy});
  cleanupLeftovers(stateDir_, Release({"a.txt"}));
  // The path stays listed after the failed removal, so a later lock can try again.
  EXPECT_EQ(ReadFileOrDie(filepath::Join(stateDir_, "leftovers.json")),
            *base::json::Encode(std::vector<std::string>{busy}, base::json::DefaultCodec<std::vector<std::string>>(),
                                base::json::Style::kCompact));

  // A list that cannot be read is left as it is rather than overwritten with new paths.
  std::string list = filepath::Join(stateDir_, "leftovers.json");
  fs::remove(base::FsPath(list));
  // A folder in place of the list makes the read fail for a reason other than a missing file, the
  // case in which the list must be left alone.
  ASSERT_TRUE(fs::create_directories(base::FsPath(filepath::Join(list, "sub"))));
  addLeftovers(stateDir_, {In("b.txt.vexsync-old")});
  EXPECT_TRUE(fs::is_directory(base::FsPath(list)));
}

// The targets of a plan's release: every file, every folder on the way to one (however
// many files share it, and for folders whose names share a start) and every delete.
TEST_F(JournalTest, PlanTargetsAreItsFilesTheirFoldersAndItsDeletes) {
  planRecord p;
  p.dir = dir_.path();
  p.stateDir = stateDir_;
  // "a", "ab" and "abc" share a start without lying in one another, and "a/b" holds files as well
  // as the subfolder "q"; comparing names by prefix instead of step by step would get these wrong.
  for (const char* f : {"a/b/x", "a/b/y", "a/c/z", "a/v", "abc/u", "ab/w", "a/b/q/r", "top"})
    p.m.Files.push_back(manifest::File{.Path = f});
  p.m.Deletes = {"old/gone"};
  releaseTargets release = releaseTargets::of(p);
  // Folders on the way to a file are targets too, because an old file of that name may have to be
  // moved aside for them.
  for (std::string_view t : {"a/b/x", "a/b/y", "a/c/z", "a/v", "abc/u", "ab/w", "a/b/q/r", "top", "a", "a/b", "a/c",
                             "a/b/q", "abc", "ab", "old/gone"})
    EXPECT_TRUE(release.isTarget(std::string(t), p.target(t))) << t;
  // The folder of a delete is no target, nor is a path below a file, nor a name the release does
  // not have.
  for (std::string_view t : {"old", "a/d", "b", "a/b/q/r/s"}) EXPECT_FALSE(release.isTarget(std::string(t), p.target(t))) << t;

  // The check's recovery acts on them: the listed old copy of a file goes, and the list.
  WriteFileOrDie(In("a/v.vexsync-old"), "old v");
  addLeftovers(stateDir_, {In("a/v.vexsync-old")});
  ASSERT_THAT(p.recover(), IsOk());
  EXPECT_FALSE(FileExists(In("a/v.vexsync-old")));
  EXPECT_FALSE(FileExists(filepath::Join(stateDir_, "leftovers.json")));
}

TEST(BackupNames, OnlyTheEnginesOwnSuffixesCount) {
  EXPECT_TRUE(isBackupOf("/g/a.txt", "/g/a.txt.vexsync-old", false));
  // The stamp after "-" keeps a second backup apart from one that is still there.
  EXPECT_TRUE(isBackupOf("/g/a.txt", "/g/a.txt.vexsync-old-1a2b3c", false));
  EXPECT_TRUE(isBackupOf("/g/a.exe", "/g/a.exe.old", true));
  EXPECT_TRUE(isBackupOf("/g/a.exe", "/g/a.exe.old-1a2b3c", true));
  // The same name as above is refused once the target is not the running executable, since players
  // and other programs use ".old" as well.
  EXPECT_FALSE(isBackupOf("/g/a.exe", "/g/a.exe.old", false));
  EXPECT_FALSE(isBackupOf("/g/a.txt", "/g/a.txt", false));
  EXPECT_FALSE(isBackupOf("/g/a.txt", "/g/a.txt.bak", false));
  // The capital X is no valid stamp, so the name fails although exe allows the ".old" form.
  EXPECT_FALSE(isBackupOf("/g/a.txt", "/g/a.txt.old-X", true));
  EXPECT_FALSE(isBackupOf("/g/a.txt", "/h/a.txt.old", true));
#ifdef _WIN32
  EXPECT_TRUE(insideFolder("C:\\g", "C:\\G\\a\\b.txt"));
  // Letter case beyond ASCII folds as Windows folds file names.
  EXPECT_TRUE(insideFolder("C:\\Игра", "C:\\иГРА\\b.txt"));
  EXPECT_TRUE(isBackupOf("C:\\g\\Été.exe", "C:\\g\\éTÉ.EXE.old", true));
  // A colon inside a name would address a data stream of the file a on NTFS, not a file of its
  // own.
  EXPECT_FALSE(insideFolder("C:\\g", "C:\\g\\a:stream"));
#else
  EXPECT_TRUE(insideFolder("/g", "/g/a/b.txt"));
#endif
  // The folder does not count as inside itself, so it can be neither renamed nor removed as a
  // target.
  EXPECT_FALSE(insideFolder("/g", "/g"));
  // "/gh" starts with the same letters, so the comparison has to end at a separator.
  EXPECT_FALSE(insideFolder("/g", "/gh/a"));
  EXPECT_FALSE(insideFolder("/g", "/g/../etc/passwd"));
  EXPECT_FALSE(insideFolder("/g", "/g/a//b"));
}

}  // namespace
}  // namespace updates::client
