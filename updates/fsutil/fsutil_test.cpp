/*
 * Runs the fsutil operations on real files and checks the returned error, the resulting content
 * and, through Names, that no temporary file stays behind. Most tests use the FsutilTest fixture
 * and its TempDir; OtherVolume adds a folder on a second volume, where a move cannot be a plain
 * rename. For the lock, RunSelf starts this same executable again with one disabled test, so a
 * second process tries the lock while the first holds it; path and expectation travel in
 * environment variables. The Windows-only tests provoke sharing errors with OpenHandle, the
 * POSIX-only ones use a file size limit, symlinks and device files.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves the declaration of environ to the program; RunSelf hands it to posix_spawn so that
// the child sees the variables set just before.
extern char** environ;
#endif

#include "updates/fsutil/fsutil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace filepath = base::filepath;

namespace updates::fsutil {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::FailsWith;
using testing_support::IsOk;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// The names in a folder, to prove that nothing was left behind.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  // With the error_code overload a folder that cannot be opened gives an empty set instead of an
  // exception, so a comparison with the expected names fails normally. One level only: names
  // inside subfolders do not appear.
  for (const auto& e : std::filesystem::directory_iterator(base::FsPath(dir), ec))
    out.insert(base::Utf8Path(e.path().filename()));
  return out;
}

// A failed Lstat counts as "not read-only", so a false result proves something only once the file
// is known to exist.
bool IsReadOnly(const std::string& path) {
  auto info = Lstat(path);
  return info.has_value() && info->readOnly;
}

#ifdef _WIN32
std::wstring Wide(const std::string& s) {
  std::u16string u = base::Utf8ToUtf16(s);
  // Copies unit by unit, which is lossless because wchar_t has 16 bits on Windows; surrogate pairs
  // stay pairs.
  return std::wstring(u.begin(), u.end());
}

// Another party's handle on a file (the game, a virus scanner), with the given share mode.
class OpenHandle {
 public:
  // The share mode decides what others may still do: FILE_SHARE_READ lets them read but not write,
  // rename or delete, and 0 refuses every further open for reading or writing.
  OpenHandle(const std::string& path, DWORD access, DWORD share)
      : h_(CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(h_, INVALID_HANDLE_VALUE) << "cannot open " << path << ": " << GetLastError();
  }
  ~OpenHandle() { Close(); }
  void Close() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    // Forgetting the handle lets a test close early and the destructor run later without a second
    // CloseHandle.
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};
#endif

// Runs this test executable again with only the given (disabled) test, with one more
// variable in its environment, and returns its exit status: a process of its own for the
// lock tests.
int RunSelf(const std::string& test, const std::string& name, const std::string& value) {
  std::string filter = "--gtest_filter=" + test;
#ifdef _WIN32
  // CreateProcessW gets no environment block of its own below, so the child inherits this
  // process's variables; they must be set before it starts.
  SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
  wchar_t self[MAX_PATH * 4];
  // The size is counted in characters, not bytes, hence std::size.
  DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
  EXPECT_GT(n, 0u);
  // The quotes keep a program path with spaces together as one argument.
  std::wstring cmd = L"\"" + std::wstring(self, n) + L"\" " + Wide(filter) + L" --gtest_also_run_disabled_tests";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets the string's own mutable buffer
  // rather than c_str().
  if (!CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcessW: " << GetLastError();
    return -1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  // The caller owns both the thread and the process handle, and the exit code has to be fetched
  // before the latter is closed.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  SetEnvironmentVariableW(Wide(name).c_str(), nullptr);
  return static_cast<int>(code);
#else
  setenv(name.c_str(), value.c_str(), 1);
  // The link is resolved in the spawned child just before exec, when it still runs this program's
  // image, so it leads to the same executable.
  std::string self = "/proc/self/exe";
  std::string also = "--gtest_also_run_disabled_tests";
  // argv wants mutable char pointers, hence named strings instead of literals; the list must end
  // with a null pointer.
  char* argv[] = {self.data(), filter.data(), also.data(), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ);
  // Once posix_spawn has returned, the child has its own copy of the environment. Clearing the
  // variable before the check covers the failure path as well.
  unsetenv(name.c_str());
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn: " << rc;
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status; -1 keeps a crash from passing for success,
  // since callers compare with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// ---------------------------------------------------------------------------------------
// WriteAtomic

class FsutilTest : public ::testing::Test {
 protected:
  std::string P(std::string_view rel) const { return dir_.Join(rel); }
  // gtest builds a new fixture object for each test, so each has a folder of its own and may
  // compare the complete listing of dir_.
  TempDir dir_;
};

TEST_F(FsutilTest, WriteAtomicCreatesFoldersAndReplacesWholeContent) {
  const std::string path = P("state/channel/state.json");
  ASSERT_THAT(WriteAtomic(path, "a long first content"), IsOk());
  // The second content is shorter on purpose: overwriting in place without truncation would leave
  // "shortg first content".
  ASSERT_THAT(WriteAtomic(path, "short"), IsOk());
  EXPECT_EQ(ReadFileOrDie(path), "short");
  // Neither write may leave its temporary file beside the target. The folders state/channel did
  // not exist before the first write.
  EXPECT_EQ(Names(P("state/channel")), std::set<std::string>{"state.json"});
  EXPECT_FALSE(IsReadOnly(path));
}

TEST_F(FsutilTest, WriteAtomicOverReadOnlyTargetSucceeds) {
  const std::string path = P("settings.json");
  WriteFileOrDie(path, "old");
  // 0444 lacks the owner's write bit 0200, which Chmod turns into the read-only attribute on
  // Windows. MoveFileExW refuses to replace such a file, so WriteAtomic must get past that refusal
  // there.
  ASSERT_THAT(Chmod(path, 0444), IsOk());
  // Without this check the test would prove nothing if Chmod had no effect.
  ASSERT_TRUE(IsReadOnly(path));
  ASSERT_THAT(WriteAtomic(path, "new"), IsOk());
  EXPECT_EQ(ReadFileOrDie(path), "new");
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"settings.json"});
}

TEST_F(FsutilTest, WriteAtomicWhoseRenameFailsLeavesNoTemporaryFile) {
  // A folder with something in it where the file should go: the rename is refused.
  const std::string path = P("target");
  WriteFileOrDie(P("target/keep"), "x");
  base::Error err = WriteAtomic(path, "data");
  // The operation named in the text tells how far the write got: the temporary file was written in
  // full and only the last step failed.
  EXPECT_THAT(err.text(), StartsWith("rename "));
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"target"});
  EXPECT_EQ(Names(path), std::set<std::string>{"keep"});
}

// What a write killed between creating its temporary file and renaming it leaves behind is
// removed by the next write of the same target; nothing else is.
TEST_F(FsutilTest, WriteAtomicRemovesLeftoverTemporaryFilesOfItsTargetOnly) {
  const std::string path = P("launcher.json");
  WriteFileOrDie(path, "old");
  // Ten digits and one digit both count as a temporary file's number; the names below with eleven
  // digits and with none lie just outside that range.
  for (const char* leftover : {".launcher.json.8106672344.tmp", ".launcher.json.0.tmp"})
    WriteFileOrDie(P(leftover), "half a save");
  const std::set<std::string> others = {
      ".launcher.json.12345678901.tmp",  // 11 digits: never one of ours
      ".launcher.json.12a4.tmp",         // no number
      ".launcher.json..tmp",             // no number at all
      ".launcher.json.123.tmp.bak",      // another suffix
      ".launcher.json.123.TMP",          // another suffix, by letter case
      "launcher.json.123.tmp",           // no leading dot
      ".launcher.jsonx.123.tmp",         // the temporary file of another target
      ".other.json.123.tmp",             // the same
      ".launcher.json.x.123.tmp",        // the same: the target "launcher.json.x"
  };
  for (const std::string& name : others) WriteFileOrDie(P(name), "not ours");
  ASSERT_THAT(MkdirAll(P(".launcher.json.55.tmp")), IsOk());  // a folder, whatever its name

  ASSERT_THAT(WriteAtomic(path, "new"), IsOk());
  // The two leftovers are missing from the expected set, which is how their removal is checked,
  // while every name in others must survive.
  std::set<std::string> want = others;
  want.insert({"launcher.json", ".launcher.json.55.tmp"});
  EXPECT_EQ(Names(dir_.path()), want);
  EXPECT_EQ(ReadFileOrDie(path), "new");
}

#ifndef _WIN32
TEST_F(FsutilTest, WriteAtomicWhoseWriteFailsLeavesNoTemporaryFileAndOldTarget) {
  const std::string path = P("state.json");
  WriteFileOrDie(path, "old");
  // A file size limit makes the write itself fail (EFBIG) half way.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards. 5000 bytes against a limit of 1000 cannot be written in full.
  small.rlim_cur = 1000;
  // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  base::Error err = WriteAtomic(path, std::string(5000, 'x'));
  // The limit holds for the whole process, so it is lifted before any expectation runs, as a
  // failure report may itself go to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_THAT(err.text(), StartsWith("write "));
  EXPECT_EQ(ReadFileOrDie(path), "old");
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"state.json"});
}
#endif

#ifdef _WIN32
TEST_F(FsutilTest, WriteAtomicOverFileHeldOpenFailsInUseAndCleansUp) {
  const std::string path = P("game.exe");
  WriteFileOrDie(path, "old");
  OpenHandle game(path, GENERIC_READ, FILE_SHARE_READ);  // no FILE_SHARE_DELETE: no rename over it
  base::Error err = WriteAtomic(path, "new");
  // Windows may report such a refused rename as access denied rather than as a sharing violation;
  // IsInUse accepts both.
  EXPECT_TRUE(IsInUse(err)) << err.text();
  EXPECT_THAT(err.text(), StartsWith("rename "));
  game.Close();
  EXPECT_EQ(ReadFileOrDie(path), "old");
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"game.exe"});
}

TEST_F(FsutilTest, SharingViolationIsInUseWithCodeAndReadableText) {
  const std::string path = P("locked.bin");
  WriteFileOrDie(path, "x");
  // Share mode 0 makes even ReadAll fail, although ReadAll itself opens with full sharing.
  OpenHandle other(path, GENERIC_READ | GENERIC_WRITE, 0);
  auto read = ReadAll(path);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(IsInUse(read.error()));
  EXPECT_EQ(read.error().code(), ERROR_SHARING_VIOLATION);
  // The message is the system's own (Wine words it differently from Windows).
  EXPECT_THAT(read.error().text(), StartsWith("open " + path + ": "));
  // Longer than the prefix means that some system message follows, whatever its wording or
  // language.
  EXPECT_GT(read.error().text().size(), ("open " + path + ": ").size());
  base::Error removed = RemoveFile(path);
  EXPECT_TRUE(IsInUse(removed)) << removed.text();
  EXPECT_THAT(removed.text(), StartsWith("remove " + path + ": "));
}

TEST_F(FsutilTest, LongPathsWork) {
  std::string rel;
  // Twelve folders of 30 letters plus a slash make 372 characters, beyond the 260 that Windows
  // allows without the "\\?\" prefix WidePath adds. The forward slashes also test that they become
  // backslashes, since the prefixed form does not accept them.
  for (int i = 0; i < 12; ++i) rel += std::string(30, static_cast<char>('a' + i)) + "/";
  const std::string path = P(rel + "file.bin");
  ASSERT_GT(path.size(), 300u);
  ASSERT_THAT(WriteAtomic(path, "deep"), IsOk());
  EXPECT_THAT(ReadAll(path), testing_support::HoldsValue(std::string("deep")));
  // Rename converts both of its paths, so source and target are each over the limit here.
  ASSERT_THAT(Replace(path, path + ".2"), IsOk());
  EXPECT_THAT(RemoveFile(path + ".2"), IsOk());
  EXPECT_FALSE(Exists(path + ".2"));
}
#endif

// ---------------------------------------------------------------------------------------
// Replace and RemoveFile

TEST_F(FsutilTest, ReplaceRetriesOnceOverReadOnlyTarget) {
  WriteFileOrDie(P("new"), "new");
  WriteFileOrDie(P("old"), "old");
  // On Windows the first rename is refused because of the read-only attribute, so success needs
  // the target made writable and the rename repeated.
  ASSERT_THAT(Chmod(P("old"), 0444), IsOk());
  ASSERT_THAT(Replace(P("new"), P("old")), IsOk());
  EXPECT_EQ(ReadFileOrDie(P("old")), "new");
  EXPECT_FALSE(Exists(P("new")));
}

TEST_F(FsutilTest, ReplaceOfMissingSourceReturnsTheRenameFailure) {
  base::Error err = Replace(P("missing"), P("dst"));
  EXPECT_TRUE(IsNotExist(err)) << err.text();
  // Neither file exists, so making the target writable cannot help. The error handed back must be
  // that of the rename, naming the source first and then the target.
  EXPECT_THAT(err.text(), StartsWith("rename " + P("missing") + " " + P("dst") + ": "));
  EXPECT_FALSE(Exists(P("dst")));
}

TEST_F(FsutilTest, RemoveFile) {
  WriteFileOrDie(P("plain"), "x");
  WriteFileOrDie(P("readonly"), "x");
  // DeleteFileW refuses a read-only file, so on Windows RemoveFile has to clear the attribute
  // before the deletion can succeed.
  ASSERT_THAT(Chmod(P("readonly"), 0444), IsOk());
  struct Row {
    const char* name;
    std::string path;
  } rows[] = {
      {"plain file", P("plain")},
      {"read-only file", P("readonly")},
      {"missing file counts as removed", P("missing")},
      {"missing folder counts as removed", P("nofolder/missing")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Success means "the path is gone afterwards", which makes removal repeatable: a missing file
    // or a missing parent folder is no failure.
    EXPECT_THAT(RemoveFile(r.path), IsOk());
    EXPECT_FALSE(Exists(r.path));
  }
  // A folder is no file: the failure is returned and the folder stays.
  ASSERT_THAT(MkdirAll(P("folder")), IsOk());
  EXPECT_THAT(RemoveFile(P("folder")).text(), StartsWith("remove "));
  EXPECT_TRUE(Exists(P("folder")));
}

// ---------------------------------------------------------------------------------------
// CopyFile and MoveFile

TEST_F(FsutilTest, CopyFileCopiesEveryByteAndTruncates) {
  std::string data;
  // 3 MiB and 17 bytes: with the 1 MiB buffer of the Windows CopyFile that is three full rounds
  // and a short one of 17 bytes. As 7 is odd, i * 7 runs through all 256 byte values.
  for (int i = 0; i < (3 << 20) + 17; ++i) data.push_back(static_cast<char>(i * 7));
  WriteFileOrDie(P("src"), data);
  // The old target is longer than the source; without truncation 2097135 bytes of 'z' would remain
  // at its end.
  WriteFileOrDie(P("dst"), std::string(5 << 20, 'z'));
  ASSERT_THAT(CopyFile(P("src"), P("dst")), IsOk());
  EXPECT_EQ(ReadFileOrDie(P("dst")), data);
  EXPECT_EQ(ReadFileOrDie(P("src")), data);
}

TEST_F(FsutilTest, CopyFileOfMissingSourceCreatesNothing) {
  base::Error err = CopyFile(P("missing"), P("dst"));
  EXPECT_TRUE(IsNotExist(err)) << err.text();
  EXPECT_THAT(err.text(), StartsWith("open " + P("missing") + ": "));
  // The source has to be opened before the target is created, or a failed copy would leave an
  // empty file or wipe an existing one.
  EXPECT_FALSE(Exists(P("dst")));
}

TEST_F(FsutilTest, MoveFileRenames) {
  WriteFileOrDie(P("src"), "bytes");
  WriteFileOrDie(P("dst"), "old");
  ASSERT_THAT(MoveFile(P("src"), P("dst")), IsOk());
  EXPECT_EQ(ReadFileOrDie(P("dst")), "bytes");
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"dst"});
}

TEST_F(FsutilTest, MoveFileOfMissingSourceReturnsTheRenameFailure) {
  base::Error err = MoveFile(P("missing"), P("dst"));
  EXPECT_TRUE(IsNotExist(err)) << err.text();
  // "rename" and not "open": a missing source is reported at once and does not lead to the copy
  // used between volumes.
  EXPECT_THAT(err.text(), StartsWith("rename "));
}

// A second volume, where a rename from here is refused and a copy is needed.
class OtherVolume : public FsutilTest {
 protected:
  void SetUp() override {
    // other_ is set before anything can skip, because TearDown removes it in any case. The hash of
    // the temporary folder's path gives each test folder its own counterpart. Under Wine, drive Z:
    // usually is the Unix root, so both spellings reach the same place.
    other_ = filepath::Join(
#ifdef _WIN32
        "Z:\\dev\\shm",
#else
        "/dev/shm",
#endif
        "fsutil-test-" + std::to_string(std::hash<std::string>()(dir_.path())));
    if (base::Error err = MkdirAll(other_)) GTEST_SKIP() << "no second volume at " << other_ << ": " << err.text();
    WriteFileOrDie(filepath::Join(other_, "probe"), "p");
    // Trying a real rename is the test for a second volume: if it succeeds, both folders share one
    // and the fallback to a copy would never run.
    if (Replace(filepath::Join(other_, "probe"), P("probe")).ok()) {
      base::IgnoreError(RemoveFile(P("probe")));  // the skip is what matters; the temp folder goes anyway
      GTEST_SKIP() << other_ << " is on the same volume";
    }
  }
  // gtest calls this after a skip in SetUp too, so the probe file and the folder do not stay
  // behind. Errors go into ec and are dropped, since cleaning up must not fail a test.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(base::FsPath(other_), ec);
  }
  std::string other_;
};

TEST_F(OtherVolume, MoveFileFallsBackToCopy) {
  const std::string src = filepath::Join(other_, "src");
  WriteFileOrDie(src, "from afar");
  WriteFileOrDie(P("dst"), "old");
  ASSERT_THAT(MoveFile(src, P("dst")), IsOk());
  EXPECT_EQ(ReadFileOrDie(P("dst")), "from afar");
  // A move by copy must still end with the source removed, just as a rename would.
  EXPECT_FALSE(Exists(src));
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"dst"});
}

TEST_F(OtherVolume, MoveFileWhoseFinalRenameFailsKeepsTargetAndRemovesCopy) {
  const std::string src = filepath::Join(other_, "src");
  WriteFileOrDie(src, "from afar");
  WriteFileOrDie(P("dst/keep"), "old");  // a folder in the way: the last rename is refused
  base::Error err = MoveFile(src, P("dst"));
  // The text shows the order of work: the data is first copied beside the target under a temporary
  // name, then renamed over it, so a failure never leaves a half-written target.
  EXPECT_THAT(err.text(), StartsWith("rename " + P("dst.vexsync-new") + " " + P("dst") + ": "));
  EXPECT_EQ(ReadFileOrDie(P("dst/keep")), "old");
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"dst"});
  // The source may go only after the final rename has succeeded; here it still holds the only copy
  // of the data.
  EXPECT_TRUE(Exists(src));
}

#ifdef _WIN32
TEST_F(FsutilTest, MoveFileOfHeldSourceCopiesItOver) {
  // The source is open without delete sharing: it cannot be renamed or removed, but read.
  WriteFileOrDie(P("src"), "bytes");
  WriteFileOrDie(P("dst"), "old");
  OpenHandle holder(P("src"), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_THAT(MoveFile(P("src"), P("dst")), IsOk());
  EXPECT_EQ(ReadFileOrDie(P("dst")), "bytes");
  // The move counts as done although the source could not be removed; both names remain, and no
  // temporary copy.
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"dst", "src"}));
}

TEST_F(FsutilTest, MoveFileOverHeldTargetFailsInUseAndKeepsIt) {
  WriteFileOrDie(P("src"), "bytes");
  WriteFileOrDie(P("dst"), "old");
  // The held source rules out a direct rename and forces the copy; the held target then refuses
  // the final rename of that copy.
  OpenHandle holdSrc(P("src"), GENERIC_READ, FILE_SHARE_READ);
  OpenHandle holdDst(P("dst"), GENERIC_READ, FILE_SHARE_READ);
  base::Error err = MoveFile(P("src"), P("dst"));
  EXPECT_TRUE(IsInUse(err)) << err.text();
  holdDst.Close();
  EXPECT_EQ(ReadFileOrDie(P("dst")), "old");
  // The full listing proves that the copy made on the way was removed again.
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"dst", "src"}));
}
#endif

// ---------------------------------------------------------------------------------------
// TryLock

TEST_F(FsutilTest, SecondLockIsRefusedUntilUnlock) {
  // The folders state/client do not exist yet; TryLock creates them.
  const std::string path = P("state/client/update.lock");
  auto first = TryLock(path);
  ASSERT_THAT(first, IsOk());
  EXPECT_TRUE(first->held());

  // The lock belongs to the open handle, not to the process: on Windows share mode 0 refuses this
  // second open even from the same process, and TryLock turns the sharing violation into
  // ErrLocked.
  auto second = TryLock(path);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), ErrLocked);
  EXPECT_EQ(second.error().text(), "locked by another process");

  first->Unlock();
  EXPECT_FALSE(first->held());
  first->Unlock();  // a second release does nothing
  auto third = TryLock(path);
  ASSERT_THAT(third, IsOk());
  EXPECT_TRUE(Exists(path));
  Lock moved = std::move(*third);
  // Moving must carry the lock along without letting go of it in between.
  EXPECT_THAT(TryLock(path), FailsWith(ErrLocked));
  moved = Lock();  // assigning over a held lock releases it
  EXPECT_THAT(TryLock(path), IsOk());
  EXPECT_TRUE(Exists(path));  // the lock file is never deleted
}

TEST_F(FsutilTest, ConcurrentUnlockReleasesOnce) {
  // HandleLock::Release closes its handle without any check, so Unlock must reach it from one
  // thread only; a second CloseHandle could hit an unrelated handle that has since received the
  // same value.
  auto lock = TryLock(P("update.lock"));
  ASSERT_THAT(lock, IsOk());
  std::thread a([&] { lock->Unlock(); });
  std::thread b([&] { lock->Unlock(); });
  a.join();
  b.join();
  // Taking the lock again shows that it was really released, not just that neither thread crashed.
  EXPECT_THAT(TryLock(P("update.lock")), IsOk());
}

// The parent and the child run the same code, so sharing these constants keeps both sides on the
// same variable names.
constexpr char kLockPathVar[] = "FSUTIL_TEST_LOCK_PATH";
constexpr char kLockWantVar[] = "FSUTIL_TEST_LOCK_WANT";

// Runs only as the second process of the test below.
TEST(LockChild, DISABLED_TryOnce) {
  const char* path = std::getenv(kLockPathVar);
  const char* want = std::getenv(kLockWantVar);
  // Started by hand without the two variables, the test stops here instead of handing a null
  // pointer to TryLock.
  ASSERT_TRUE(path && want);
  auto lock = TryLock(path);
  // Any value other than "locked" means that the lock is expected to be free.
  if (std::string(want) == "locked") {
    EXPECT_THAT(lock, FailsWith(ErrLocked));
  } else {
    EXPECT_THAT(lock, IsOk());
  }
}

TEST_F(FsutilTest, LockExcludesAnotherProcess) {
  const std::string path = P("update.lock");
  auto lock = TryLock(path);
  ASSERT_THAT(lock, IsOk());
#ifdef _WIN32
  // RunSelf passes only one variable, so the path is set here and stays for both runs.
  SetEnvironmentVariableW(Wide(kLockPathVar).c_str(), Wide(path).c_str());
#else
  setenv(kLockPathVar, path.c_str(), 1);
#endif
  // Status 0 means the child saw what it was told to expect. The name must match the test above
  // exactly, since gtest by default also ends with 0 when a filter selects nothing.
  EXPECT_EQ(RunSelf("LockChild.DISABLED_TryOnce", kLockWantVar, "locked"), 0);
  lock->Unlock();
  // The lock file still exists at this point; only an open handle locks, never the mere presence
  // of the file.
  EXPECT_EQ(RunSelf("LockChild.DISABLED_TryOnce", kLockWantVar, "free"), 0);
}

// ---------------------------------------------------------------------------------------
// Questions

TEST_F(FsutilTest, FreeSpace) {
  EXPECT_GT(FreeSpace(dir_.path()), 0);
  // Unknown is -1, which callers can tell from a full disk with 0 bytes free.
  EXPECT_EQ(FreeSpace(P("no/such/folder")), -1);
  // The explicit length keeps the NUL and the "b"; built from the literal alone the string would
  // end after "a". A path with a NUL cannot be passed to the system, so it is refused beforehand.
  EXPECT_EQ(FreeSpace(std::string("a\0b", 3)), -1);
}

TEST(IsInUse, FindsTheWindowsCodesAtAnyDepth) {
  // 32, 33 and 5 are the Windows codes for sharing violation, lock violation and access denied,
  // written as numbers because the table also builds where windows.h does not exist. The rows vary
  // the error kind and the nesting to show that the code alone decides, wherever it sits in the
  // chain.
  struct Row {
    const char* name;
    base::Error err;
    bool want;
  } rows[] = {
      {"sharing violation", base::SysError("open x: in use", 32, base::ErrorKind::kPathOp), true},
      {"lock violation", base::SysError("read x: locked", 33), true},
      {"access denied", base::SysError("rename x y: denied", 5, base::ErrorKind::kPermission), true},
      {"wrapped twice", base::Prefix("replacing a", base::Prefix("step", base::SysError("x", 32))), true},
      {"second of a pair", base::Both(base::NewError("outer"), base::SysError("x", 33)), true},
      {"not found", base::SysError("open x: missing", 2, base::ErrorKind::kNotExist), false},
      {"no code", base::NewError("plain"), false},
      {"no error", base::Error(), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(IsInUse(r.err), r.want);
  }
}

TEST(LastError, CarriesTheSystemCodeAndOnlyWindowsCodesAreInUse) {
#ifdef _WIN32
  // LastError reads the thread's last error itself, so it has to be set directly before the call.
  SetLastError(ERROR_SHARING_VIOLATION);
  base::Error err = LastError("write", "C:\\game\\a.dll");
  EXPECT_EQ(err.code(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(IsInUse(err));
  EXPECT_THAT(err.text(), StartsWith("write C:\\game\\a.dll: "));
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsPermission(LastError("open", "x")));
#else
  // errno 5, 32 and 33 are EIO, EPIPE and EDOM here: failures, but nothing is in use.
  for (int code : {EIO, EPIPE, EDOM}) {
    SCOPED_TRACE(code);
    // Set after SCOPED_TRACE, which may change errno while it formats its message.
    errno = code;
    base::Error err = LastError("write", "/game/a.so");
    EXPECT_EQ(err.code(), code);
    EXPECT_FALSE(IsInUse(err));
    EXPECT_FALSE(IsInUse(base::Prefix("replacing a.so", err)));
  }
  errno = EACCES;
  EXPECT_TRUE(IsPermission(LastError("open", "x")));
  errno = ENOENT;
  EXPECT_TRUE(IsNotExist(LastError("open", "x")));
#endif
}

TEST_F(FsutilTest, ErrorsNameOperationAndPathAndCarryTheirKind) {
  auto missing = ReadAll(P("missing.json"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_FALSE(IsInUse(missing.error()));
#ifdef _WIN32
  EXPECT_THAT(missing.error().text(), StartsWith("open " + P("missing.json") + ": "));
  // Windows ends its system messages with a line break, which must be cut off for the text to fit
  // into a longer message.
  EXPECT_THAT(missing.error().text(), ::testing::Not(::testing::EndsWith("\n")));
  EXPECT_EQ(missing.error().code(), ERROR_FILE_NOT_FOUND);
#else
  // Here the wording of the system message is known and can be compared whole; on Windows it
  // depends on the system, so only the prefix is checked.
  EXPECT_EQ(missing.error().text(), "open " + P("missing.json") + ": No such file or directory");
  EXPECT_EQ(missing.error().code(), ENOENT);
#endif
  auto bad = ReadAll(std::string("a\0b", 3));
  ASSERT_FALSE(bad.has_value());
  // The literal stops before the NUL, so this checks the operation and the readable start of the
  // path.
  EXPECT_THAT(bad.error().text(), StartsWith("open a"));
}

// ---------------------------------------------------------------------------------------
// Helpers

TEST_F(FsutilTest, LstatAndMkdirAll) {
  ASSERT_THAT(MkdirAll(P("a/b/c")), IsOk());
  ASSERT_THAT(MkdirAll(P("a/b/c")), IsOk());  // existing is fine
  WriteFileOrDie(P("a/file"), "12345");

  auto dir = Lstat(P("a/b"));
  ASSERT_THAT(dir, IsOk());
  EXPECT_EQ(dir->type, FileType::kDirectory);
  auto file = Lstat(P("a/file"));
  ASSERT_THAT(file, IsOk());
  EXPECT_EQ(file->type, FileType::kRegular);
  EXPECT_EQ(file->size, 5);
  EXPECT_FALSE(file->readOnly);
  auto missing = Lstat(P("a/missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(IsNotExist(missing.error()));

  // A file in the way of a folder.
  EXPECT_THAT(MkdirAll(P("a/file/sub")).text(), HasSubstr(P("a/file")));
  // An existing entry counts as success only if it is a folder; a file of that name is an error.
  EXPECT_THAT(MkdirAll(P("a/file")).text(), StartsWith("mkdir " + P("a/file") + ": "));
#ifndef _WIN32
  ASSERT_EQ(symlink(P("a/file").c_str(), P("link").c_str()), 0);
  auto link = Lstat(P("link"));
  ASSERT_THAT(link, IsOk());
  // Lstat describes the link itself, not the regular file it points to.
  EXPECT_EQ(link->type, FileType::kSymlink);
  // A link to a folder is a folder for MkdirAll.
  ASSERT_EQ(symlink(P("a/b").c_str(), P("dirlink").c_str()), 0);
  EXPECT_THAT(MkdirAll(P("dirlink/new")), IsOk());
  EXPECT_TRUE(Exists(P("a/b/new")));
#endif
}

TEST_F(FsutilTest, RemoveTreeTakesTheFolderButNeverFollowsALink) {
  WriteFileOrDie(P("outside/keep"), "k");
  WriteFileOrDie(P("tree/a"), "a");
  WriteFileOrDie(P("tree/sub/b"), "b");
#ifndef _WIN32
  // The link leads out of the tree, so following it would delete outside/keep.
  ASSERT_EQ(symlink(P("outside").c_str(), P("tree/sub/link").c_str()), 0);
#endif
  base::Result<std::vector<std::string>> listed = ListDir(P("tree"));
  ASSERT_THAT(listed, IsOk());
  std::vector<std::string> names;
  // ListDir returns paths, unlike ListDirStatus, whose entries carry bare names. "b" must not
  // appear, as only one level is listed.
  for (const std::string& path : *listed) names.push_back(base::filepath::Base(path));
  EXPECT_THAT(names, testing::UnorderedElementsAre("a", "sub"));
  EXPECT_THAT(RemoveTree(P("tree")), IsOk());
  EXPECT_FALSE(Exists(P("tree")));
  EXPECT_EQ(ReadFileOrDie(P("outside/keep")), "k");
  EXPECT_THAT(RemoveTree(P("tree")), IsOk());  // already gone
  // A missing folder is success for RemoveTree but an error for ListDir.
  EXPECT_FALSE(ListDir(P("tree")).has_value());
}

// The listing is what the update check reads instead of a status per file, so every field
// must be what Lstat says of the same entry.
TEST_F(FsutilTest, ListDirStatusAgreesWithLstat) {
  WriteFileOrDie(P("tree/empty"), "");
  WriteFileOrDie(P("tree/data.pak"), std::string(70000, 'x'));
  WriteFileOrDie(P("tree/read-only"), "ro");
  ASSERT_THAT(Chmod(P("tree/read-only"), 0444), IsOk());
  // The name is UTF-8 with two-byte letters; on Windows it has to survive the way to UTF-16 and
  // back.
  WriteFileOrDie(P("tree/\xc3\xa9t\xc3\xa9.txt"), "utf-8 name");
  WriteFileOrDie(P("tree/sub/inner"), "not listed: one level only");
  std::error_code ec;
  // A time 30 days back cannot be mistaken for the moment of creation, so a wrongly filled
  // "modified" shows.
  std::filesystem::last_write_time(base::FsPath(P("tree/data.pak")),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(30 * 24), ec);
  ASSERT_FALSE(ec) << ec.message();
  std::vector<std::string> want = {"empty", "data.pak", "read-only", "\xc3\xa9t\xc3\xa9.txt", "sub"};
#ifndef _WIN32
  ASSERT_EQ(symlink(P("tree/data.pak").c_str(), P("tree/link").c_str()), 0);
  want.push_back("link");
#endif

  base::Result<std::vector<DirEntry>> listed = ListDirStatus(P("tree"));
  ASSERT_THAT(listed, IsOk());
  std::vector<std::string> names;
  for (const DirEntry& e : *listed) {
    SCOPED_TRACE(e.name);
    names.push_back(e.name);
    base::Result<FileInfo> one = Lstat(P("tree/" + e.name));
    ASSERT_THAT(one, IsOk());
    EXPECT_EQ(e.info.type, one->type);
    if (e.info.type == FileType::kRegular) {
      // Sizes have to agree for regular files only; for folders and links they are left out.
      EXPECT_EQ(e.info.size, one->size);
    }
    EXPECT_EQ(e.info.readOnly, one->readOnly);
    EXPECT_EQ(e.info.perm, one->perm);
    EXPECT_EQ(e.info.modified, one->modified);
  }
  EXPECT_THAT(names, testing::UnorderedElementsAreArray(want));
  // Windows refuses to delete a read-only file, so the attribute is taken off before the temporary
  // folder goes.
  ASSERT_THAT(Chmod(P("tree/read-only"), 0644), IsOk());

  ASSERT_THAT(MkdirAll(P("hollow")), IsOk());
  // On Windows even an empty folder yields "." and "..", which must not reach the result.
  EXPECT_THAT(ListDirStatus(P("hollow")), testing_support::HoldsValue(testing::IsEmpty()));
  base::Result<std::vector<DirEntry>> missing = ListDirStatus(P("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(IsNotExist(missing.error())) << missing.error().text();
  EXPECT_THAT(missing.error().text(), StartsWith("list " + P("missing")));
}

// A file over the caller's limit is refused by its size, before it is read; sparse files
// keep the big ones cheap.
TEST_F(FsutilTest, ReadAllRefusesAFileOverTheLimit) {
  // 1 << 20 is 1048576, the number the error message below has to name.
  constexpr int64_t kLimit = 1 << 20;
  const std::string path = P("big.cfg");
  WriteFileOrDie(path, "");
  // Growing the file by resizing gives it a length without writing any data.
  std::filesystem::resize_file(base::FsPath(path), kLimit);
  base::Result<std::string> atLimit = ReadAll(path, kLimit);
  ASSERT_THAT(atLimit, IsOk());
  // The limit is inclusive: a file of exactly that size is still read.
  EXPECT_EQ(atLimit->size(), static_cast<size_t>(kLimit));

  // 5 << 30 is 5368709120, more than 32 bits hold; int64_t{5} keeps the shift itself from
  // overflowing an int.
  for (int64_t size : {kLimit + 1, int64_t{5} << 30}) {  // one byte over; beyond 32 bits
    SCOPED_TRACE(size);
    std::filesystem::resize_file(base::FsPath(path), static_cast<uintmax_t>(size));
    EXPECT_THAT(ReadAll(path, kLimit),
                FailsWith(ErrTooLarge, testing::AllOf(StartsWith("read " + path + ": "), HasSubstr("1048576 bytes"))));
  }
}

#ifndef _WIN32
// A device has no size to look at up front: the read stops once it passes the limit.
TEST_F(FsutilTest, ReadAllOfAnEndlessFileStopsAtTheLimit) {
  EXPECT_THAT(ReadAll("/dev/zero", 1 << 20), FailsWith(ErrTooLarge));
}
#endif

TEST_F(FsutilTest, ReadAllAndSyncDir) {
  // 200000 bytes take several rounds of the 64 KiB buffer in the Windows ReadAll: three full ones
  // and a rest of 3392. The pattern contains NUL and line break bytes, so text-mode reading or
  // C-string handling would show.
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  WriteFileOrDie(P("f"), data);
  EXPECT_THAT(ReadAll(P("f")), testing_support::HoldsValue(data));
  // On Windows SyncDir does nothing and reports success.
  EXPECT_THAT(SyncDir(dir_.path()), IsOk());
}

}  // namespace
}  // namespace updates::fsutil
