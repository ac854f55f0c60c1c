#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include "updates/client/self_update_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/http/http.h"
#include "base/path.h"
#include "base/text.h"
#include "testing/ed25519_signer.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"
#include "testing/process.h"
#include "testing/release/release_builder.h"
#include "testing/temp_dir.h"
#include "updates/client/apply_internal.h"
#include "updates/client/check_internal.h"
#include "updates/client/errors.h"
#include "updates/client/hooks_internal.h"
#include "updates/fsutil/fsutil.h"

namespace filepath = base::filepath;

namespace updates::client {
namespace {

using namespace std::chrono_literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using testing_support::FailsWith;
using testing_support::HoldsValue;
using testing_support::IsOk;
using testing_support::ReadFileOrDie;
using testing_support::Release;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::WriteFileOrDie;

// ---------------------------------------------------------------------------------------
// Support: environment variables, child processes, the stand-in launcher.

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  std::wstring entry = base::Utf8ToWide(name + "=" + value.value_or(""));
  _wputenv(entry.c_str());
  SetEnvironmentVariableW(base::Utf8ToWide(name).c_str(), value ? base::Utf8ToWide(*value).c_str() : nullptr);
#else
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
#endif
}

// Sets a variable for the life of a test and removes it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) { SetEnv(name_, value); }
  ~ScopedEnv() { SetEnv(name_, std::nullopt); }

 private:
  std::string name_;
};

std::string EnvName(const std::string& entry) { return entry.substr(0, entry.find('=', 1)); }

using Child = testing_support::ChildProcess;

// The stand-in launcher, built beside this test.
std::string HelperPath() {
  base::Result<std::string> self = defaultExePath();
  EXPECT_THAT(self, IsOk());
  return filepath::Join(filepath::Dir(self.value_or("")), SELF_UPDATE_HELPER);
}

// Waits for a file a child process writes atomically.
bool WaitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fsutil::Exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::optional<std::string> Content(const std::string& path) {
  if (!fsutil::Exists(path)) return std::nullopt;
  return ReadFileOrDie(path);
}

// ---------------------------------------------------------------------------------------
// Hand-made PE files: a DOS header whose e_lfanew points at 0x80, the "PE\0\0" signature,
// the COFF file header and an empty PE32+ optional header.

constexpr size_t kPEOffset = 0x80;
constexpr uint16_t kExecutable = 0x0022;  // executable image, large address aware
constexpr uint16_t kDll = 0x2022;         // the same with the DLL flag

#if defined(__i386__)
constexpr uint16_t kNative = 0x14c;
constexpr uint16_t kForeign = 0x8664;
constexpr const char* kArchName = "386";
constexpr const char* kForeignHex = "0x8664";
#else
constexpr uint16_t kNative = 0x8664;
constexpr uint16_t kForeign = 0x14c;
constexpr const char* kArchName = "amd64";
constexpr const char* kForeignHex = "0x14c";
#endif

void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xff);
  b[at + 1] = static_cast<char>(v >> 8);
}

std::string MakePE(uint16_t machine, uint16_t characteristics) {
  std::string b(kPEOffset + 24 + 0xF0, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3c] = static_cast<char>(kPEOffset);
  std::memcpy(&b[kPEOffset], "PE\0\0", 4);
  Put16(b, kPEOffset + 4, machine);
  Put16(b, kPEOffset + 4 + 16, 0xF0);  // size of the optional header
  Put16(b, kPEOffset + 4 + 18, characteristics);
  Put16(b, kPEOffset + 24, 0x20b);     // PE32+ magic
  return b;
}

TEST(ValidateExe, ReadsTheHeadersOfHandMadeFiles) {
  const std::string notExe = "new launcher is not a Windows executable: ";
  std::string noMZ = MakePE(kNative, kExecutable);
  noMZ[0] = 'Z';
  noMZ[1] = 'M';
  std::string noPE = MakePE(kNative, kExecutable);
  noPE[kPEOffset] = 'N';
  struct Row {
    const char* name;
    std::string bytes;
    std::string want;  // the exact failure text; empty: accepted
    base::Error sentinel;
  } rows[] = {
      {"executable of this processor", MakePE(kNative, kExecutable), "", {}},
      {"executable of another processor", MakePE(kForeign, kExecutable),
       std::string("update: the published launcher is built for another CPU: new launcher is for machine ") + kForeignHex +
           ", this is " + kArchName,
       ErrWrongArch},
      {"arm64 executable", MakePE(0xaa64, kExecutable),
       std::string("update: the published launcher is built for another CPU: new launcher is for machine 0xaa64, this is ") +
           kArchName,
       ErrWrongArch},
      {"DLL", MakePE(kNative, kDll), "new launcher is not an executable image", {}},
      {"image without the executable flag", MakePE(kNative, 0), "new launcher is not an executable image", {}},
      {"empty file", "", notExe + "file is too short for a DOS header", {}},
      {"shorter than a DOS header", "MZ" + std::string(20, '\0'), notExe + "file is too short for a DOS header", {}},
      {"no MZ mark", noMZ, notExe + "no MZ signature", {}},
      {"PE header beyond the end", MakePE(kNative, kExecutable).substr(0, kPEOffset - 8),
       notExe + "PE header offset 128 lies beyond the end of the file", {}},
      {"truncated inside the PE header", MakePE(kNative, kExecutable).substr(0, kPEOffset + 10),
       notExe + "file ends inside the PE header", {}},
      {"no PE signature", noPE, notExe + "no PE signature at offset 128", {}},
  };
  TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string path = dir.Join("new.exe");
    WriteFileOrDie(path, r.bytes);
    base::Error err = validateExe(path);
    if (r.want.empty()) {
      EXPECT_THAT(err, IsOk());
    } else {
      EXPECT_EQ(err.text(), r.want);
      if (r.sentinel.failed()) {
        EXPECT_THAT(err, FailsWith(r.sentinel));
      }
    }
    // The file is closed again: it can be removed at once, also on Windows.
    EXPECT_THAT(fsutil::RemoveFile(path), IsOk());
  }

  base::Error missing = validateExe(dir.Join("missing.exe"));
  EXPECT_THAT(missing.text(), StartsWith(notExe + "open "));
  EXPECT_TRUE(fsutil::IsNotExist(missing));
}

#ifdef _WIN32
TEST(ValidateExe, AcceptsOurOwnBuild) { EXPECT_THAT(validateExe(HelperPath()), IsOk()); }
#endif

// ---------------------------------------------------------------------------------------
// Restart.

class RestartTest : public testing::Test {
 protected:
  RestartTest() { EXPECT_THAT(fsutil::MkdirAll(dir_), IsOk()); }
  ~RestartTest() override { rememberEntryBackup(exe_, ""); }

  // Until the child that runs it has let go of the executable.
  void AwaitRelease() {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fsutil::RemoveFile(exe_).failed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  }

  TempDir tmp_;
  std::string dir_ = tmp_.Join("Launcher [x] dir");
  std::string exe_ = filepath::Join(dir_, "launcher.exe");
  ScopedHook<ExePathFunc> exe{exePathHook, [this]() -> base::Result<std::string> { return exe_; }};
};

TEST_F(RestartTest, StartsTheNewLauncherWithTheSameArgumentsAndTheParentsId) {
  ASSERT_THAT(fsutil::CopyFile(HelperPath(), exe_), IsOk());
  ASSERT_THAT(fsutil::Chmod(exe_, 0755), IsOk());
  const std::string out = tmp_.Join("record.json");
  ScopedEnv outVar("SELF_UPDATE_HELPER_OUT", out);
  // A variable left over from this launcher's own start, in another letter case.
  ScopedEnv stale("Vexsync_Parent_Pid", "77");
#ifndef _WIN32
  ScopedEnv stale2(kParentPidVar, "88");  // POSIX names are case-sensitive: both exist
#endif
  const std::vector<std::string> args = {
      "-tray", "two words", R"(say "hi")", R"(C:\dir with space\)", R"(trail\)", "", R"(a\\"b)", "Привет, мир",
      R"(\\server\share\)"};
  ASSERT_THAT(Restart(args), IsOk());
  ASSERT_TRUE(WaitForFile(out));
  nlohmann::json got = nlohmann::json::parse(ReadFileOrDie(out));

  EXPECT_EQ(got["args"].get<std::vector<std::string>>(), args);
#ifdef _WIN32
  EXPECT_EQ(got["cmdline_args"].get<std::vector<std::string>>(), args);  // the launcher's own splitting
#endif
  std::vector<std::string> parentVars;
  bool sawOut = false;
  for (const std::string& e : got["env"].get<std::vector<std::string>>()) {
    if (base::EqualsIgnoreCase(EnvName(e), kParentPidVar)) parentVars.push_back(e);
    sawOut |= e == "SELF_UPDATE_HELPER_OUT=" + out;
  }
  EXPECT_THAT(parentVars, testing::ElementsAre(std::string(kParentPidVar) + "=" +
                                               std::to_string(selfupdate_internal::ownPid())));
  EXPECT_TRUE(sawOut);
  EXPECT_EQ(got["cwd"].get<std::string>(), selfupdate_internal::currentDir());
  AwaitRelease();
}

TEST_F(RestartTest, AFailedStartPutsThePreviousLauncherBack) {
  // "new" is not a program: the real start fails (not a valid image; on POSIX not even
  // executable).
  struct Row {
    const char* name;
    std::map<std::string, std::string> before;  // suffix of the executable's path -> content
    std::string remembered;                     // suffix of the backup the commit reported
    std::map<std::string, std::string> after;
    bool restored;
  } rows[] = {
      {"plain old copy", {{"", "new"}, {".old", "previous"}}, "", {{"", "previous"}, {".failed", "new"}}, true},
      {"no old copy", {{"", "new"}}, "", {{"", "new"}}, false},
      {"the commit's suffixed backup, an older copy in the way",
       {{"", "new"}, {".old", "stale"}, {".old-1a2b3c", "previous"}},
       ".old-1a2b3c",
       {{"", "previous"}, {".old", "stale"}, {".failed", "new"}},
       true},
      {"the reported backup is gone", {{"", "new"}, {".old", "previous"}}, ".old-gone", {{"", "previous"}, {".failed", "new"}},
       true},
      {"an earlier failed copy", {{"", "new"}, {".old", "previous"}, {".failed", "older"}}, "",
       {{"", "previous"}, {".failed", "new"}}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    std::filesystem::remove_all(base::FsPath(dir_), ec);
    ASSERT_THAT(fsutil::MkdirAll(dir_), IsOk());
    for (const auto& [suffix, content] : r.before) WriteFileOrDie(exe_ + suffix, content);
    rememberEntryBackup(exe_, r.remembered.empty() ? "" : exe_ + r.remembered);

    base::Error err = Restart({"-tray"});
    EXPECT_THAT(err, FailsWith(ErrDisk, StartsWith("update: disk error: starting the new launcher: start " + exe_ + ": ")));
    if (r.restored) {
      EXPECT_THAT(err.text(), EndsWith(" (previous launcher restored)"));
      EXPECT_EQ(rememberedEntryBackup(exe_), "");  // used up
    } else {
      EXPECT_THAT(err.text(), Not(HasSubstr("restor")));
    }
    for (const char* suffix : {"", ".old", ".old-1a2b3c", ".failed"}) {
      SCOPED_TRACE(suffix);
      auto want = r.after.find(suffix);
      EXPECT_EQ(Content(exe_ + suffix), want == r.after.end() ? std::nullopt : std::optional(want->second));
    }
  }
}

TEST_F(RestartTest, AFailureToFindTheExecutableIsReturnedUnchanged) {
  const base::Error gone = base::NewError("GetModuleFileName failed");
  ScopedHook<ExePathFunc> broken(exePathHook, [&]() -> base::Result<std::string> { return std::unexpected(gone); });
  bool spawned = false;
  ScopedHook<SpawnFunc> spawn(spawnHook, [&](const SpawnRequest&) {
    spawned = true;
    return base::Error();
  });
  EXPECT_EQ(Restart({}), gone);
  EXPECT_FALSE(spawned);
}

// ---------------------------------------------------------------------------------------
// WaitParent.

TEST(WaitParent, ReturnsAtOnceWithoutAParentToWaitFor) {
  Child ended;
  ASSERT_THAT(ended.Start(HelperPath(), {"sleep", "0"}), IsOk());
  ended.Wait();
  struct Row {
    const char* name;
    std::optional<std::string> value;
  } rows[] = {
      {"unset", std::nullopt},
      {"not a number", "abc"},
      {"trailing garbage", "12x"},
      {"leading blank", " 12"},
      {"zero", "0"},
      {"negative", "-5"},
      {"this process", std::to_string(selfupdate_internal::ownPid())},
      {"a process that has ended", std::to_string(ended.pid())},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetEnv(kParentPidVar, r.value);
    auto start = std::chrono::steady_clock::now();
    WaitParent(120s);
    // Far below the time-out: it did not wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(std::getenv(kParentPidVar), nullptr);  // programs started later do not inherit it
  }
}

TEST(WaitParent, WaitsUntilTheParentEnds) {
  Child parent;
  ASSERT_THAT(parent.Start(HelperPath(), {"sleep", "1000"}), IsOk());
  SetEnv(kParentPidVar, std::to_string(parent.pid()));
  WaitParent(120s);
  EXPECT_FALSE(parent.Running());
  EXPECT_EQ(std::getenv(kParentPidVar), nullptr);
}

TEST(WaitParent, GivesUpAfterTheTimeOut) {
  Child parent;
  ASSERT_THAT(parent.Start(HelperPath(), {"sleep", "120000"}), IsOk());
  SetEnv(kParentPidVar, std::to_string(parent.pid()));
  ScopedSelfUpdateLimitsForTesting limits({.parentWait = 300ms});
  auto start = std::chrono::steady_clock::now();
  WaitParent();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_TRUE(parent.Running());
}

// ---------------------------------------------------------------------------------------
// CleanupOld.

class CleanupOldTest : public testing::Test {
 protected:
  CleanupOldTest() {
    EXPECT_THAT(fsutil::MkdirAll(dir_), IsOk());
    WriteFileOrDie(exe_, "running");
  }
  std::string At(const std::string& name) const { return filepath::Join(dir_, name); }

  TempDir tmp_;
  std::string dir_ = tmp_.Join("old [copies]");
#ifdef _WIN32
  std::string exe_ = filepath::Join(dir_, "la[un]cher.exe");
#else
  std::string exe_ = filepath::Join(dir_, "la[un]*?cher.exe");
#endif
  ScopedHook<ExePathFunc> exe{exePathHook, [this]() -> base::Result<std::string> { return exe_; }};
};

TEST_F(CleanupOldTest, RemovesTheCopiesOfThisExecutableOnly) {
  const std::vector<std::string> copies = {exe_ + ".old", exe_ + ".old-2kx5z9", exe_ + ".old.old"};
  const std::vector<std::string> others = {
      exe_,
      At("laucher.exe.old"),  // what the name would match as a pattern
      At("lancher.exe.old"),
      exe_ + ".ol",
      exe_ + kBackupSuffix,  // the commit's other backups are its own business
      At("other.exe.old"),
  };
  struct Row {
    const char* name;
    bool journal;  // an unfinished commit of the launcher folder
  } rows[] = {{"after a finished update", false}, {"while a commit is unfinished", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string journal = At(".vexsync/launcher/journal.json");
    for (const std::string& p : copies) WriteFileOrDie(p, "old");
    for (const std::string& p : others) WriteFileOrDie(p, "keep");
    WriteFileOrDie(exe_ + kFailedSuffix, "failed");
    if (r.journal) WriteFileOrDie(journal, R"({"version":"2.0.0","committed":false,"entries":[]})");

    CleanupOld();
    for (const std::string& p : copies) EXPECT_EQ(fsutil::Exists(p), r.journal) << p;
    for (const std::string& p : others) EXPECT_TRUE(fsutil::Exists(p)) << p;
    EXPECT_FALSE(fsutil::Exists(exe_ + kFailedSuffix));
    base::IgnoreError(fsutil::RemoveFile(journal));  // absent in the rows without one
  }
}

#ifdef _WIN32
// A handle that keeps a file from being removed, as the old launcher's image does.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path)
      : h_(CreateFileW(base::Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr)) {
    EXPECT_NE(h_, INVALID_HANDLE_VALUE) << path;
  }
  ~HeldOpen() { Close(); }
  void Close() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

TEST_F(CleanupOldTest, RetriesWhileACopyIsInUseAndGivesUpAfterItsWindow) {
  const std::string old = exe_ + ".old";
  WriteFileOrDie(old, "old");
  WriteFileOrDie(exe_ + kFailedSuffix, "failed");
  {
    HeldOpen held(old);
    ScopedSelfUpdateLimitsForTesting limits({.cleanupWindow = 200ms, .cleanupPause = 20ms});
    CleanupOld();
    EXPECT_TRUE(fsutil::Exists(old));
    EXPECT_FALSE(fsutil::Exists(exe_ + kFailedSuffix));
  }
  {
    HeldOpen held(old);
    ScopedSelfUpdateLimitsForTesting limits({.cleanupWindow = 60s, .cleanupPause = 20ms});
    std::thread cleanup(CleanupOld);
    // The previous launcher goes away while the clean-up keeps trying.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(fsutil::Exists(old));
    held.Close();
    cleanup.join();
    EXPECT_FALSE(fsutil::Exists(old));
  }
}
#endif

// ---------------------------------------------------------------------------------------
// SelfUpdateOptions, end to end against the test server.

class SelfUpdateTest : public testing::Test {
 protected:
  SelfUpdateTest() {
    server_.ServeFolder(root_.path());
    EXPECT_THAT(fsutil::MkdirAll(dir_), IsOk());
  }
  ~SelfUpdateTest() override { rememberEntryBackup(exe_, ""); }

  // Publishes files (manifest path -> content) as the launcher channel's next release.
  Release Publish(const std::string& version, const std::map<std::string, std::string>& files,
                  const std::string& entry = "launcher.exe", const std::vector<std::string>& deletes = {}) {
    TempDir src;
    for (const auto& [path, content] : files) WriteFileOrDie(src.Join(path), content);
    base::Result<Release> r = testing_support::BuildRelease({.source = src.path(),
                                                             .out = root_.Join("launcher"),
                                                             .channel = "launcher",
                                                             .version = version,
                                                             .sequence = ++sequence_,
                                                             .entry = entry,
                                                             .deletes = deletes});
    EXPECT_THAT(r, IsOk());
    return r.value_or(Release{});
  }

  Options Opts() {
    Options o;
    o.HTTPClient = testing_support::TestClient(5s, 10s);
    o.IdleTimeout = 10s;
    o.Channel = "client";  // replaced by the launcher's own channel
    o.OnProgress = [this](const Progress& p) {
      std::lock_guard<std::mutex> g(mu_);
      reports_.push_back(p);
    };
    return o;
  }

  base::Result<bool> Update(std::string_view current) {
    reports_.clear();
    return SelfUpdateOptions(base::Context::Background(), server_.URL("/"), testing_support::TestKey().public_key,
                             current, Opts());
  }

  int BlobRequests() const {
    int n = 0;
    for (const testing_support::ReceivedRequest& r : server_.Received()) n += r.path.starts_with("/launcher/blobs/");
    return n;
  }

  std::vector<ProgressPhase> Phases() {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<ProgressPhase> out;
    for (const Progress& p : reports_)
      if (out.empty() || out.back() != p.Phase) out.push_back(p.Phase);
    return out;
  }

  std::string At(const std::string& rel) const { return filepath::Join(dir_, rel); }
  std::string StateDir() const { return At(".vexsync/launcher"); }

  ScopedHook<BackoffFunc> noPause_{backoffHook, [](const base::Context&, int) { return base::Error(); }};
  ScopedHook<ValidateFunc> validate_{validateHook, validateExe};
  TempDir root_, tmp_;
  TestServer server_;
  std::string dir_ = tmp_.Join("Velmora Launcher");
  std::string exe_ = filepath::Join(dir_, "launcher.exe");
  ScopedHook<ExePathFunc> exe{exePathHook, [this]() -> base::Result<std::string> { return exe_; }};
  uint64_t sequence_ = 0;
  std::mutex mu_;
  std::vector<Progress> reports_;
};

// Two builds of the launcher: valid images for this processor that differ in their bytes.
const std::string kOldExe = MakePE(kNative, kExecutable) + "build 1";
const std::string kNewExe = MakePE(kNative, kExecutable) + "build 2";

TEST_F(SelfUpdateTest, InstallsOnlyANewerRelease) {
  WriteFileOrDie(exe_, kOldExe);
  Publish("2.0.0", {{"launcher.exe", kNewExe}, {"lib.dll", "library 2"}});

  for (const char* current : {"2.0.0", "2.0.1", "V2.0.0"}) {
    SCOPED_TRACE(current);
    EXPECT_THAT(Update(current), HoldsValue(false));
    EXPECT_EQ(BlobRequests(), 0);  // only the manifest was fetched
    EXPECT_EQ(Content(exe_), kOldExe);
    EXPECT_FALSE(fsutil::Exists(At("lib.dll")));
    EXPECT_THAT(Phases(), IsEmpty());
  }

  EXPECT_THAT(Update("1.9.9"), HoldsValue(true));
  EXPECT_EQ(Content(exe_), kNewExe);
  EXPECT_EQ(Content(At("lib.dll")), "library 2");
  // The check itself reports nothing; the apply reports to the callback.
  std::vector<ProgressPhase> phases = Phases();
  EXPECT_THAT(phases, Not(testing::Contains(ProgressPhase::kCheck)));
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.back(), ProgressPhase::kDone);
  EXPECT_EQ(rememberedEntryBackup(exe_), exe_ + ".old");
  // Nothing holds the old file here, so the commit removed it already.
  EXPECT_FALSE(fsutil::Exists(exe_ + ".old"));

  int blobs = BlobRequests();
  EXPECT_THAT(Update("1.9.9"), HoldsValue(false));  // the folder matches now
  EXPECT_EQ(BlobRequests(), blobs);
}

TEST_F(SelfUpdateTest, AnExecutableThatCannotBeFoundIsADiskError) {
  Publish("2.0.0", {{"launcher.exe", kNewExe}});
  ScopedHook<ExePathFunc> broken(exePathHook, []() -> base::Result<std::string> {
    return std::unexpected(base::NewError("GetModuleFileName of this process: failed"));
  });
  EXPECT_THAT(Update("1.0.0"),
              FailsWith(ErrDisk, "update: disk error: locating the running launcher: GetModuleFileName of this process: failed"));
  EXPECT_EQ(server_.Requests("/launcher/manifest.json"), 0);
}

TEST_F(SelfUpdateTest, ANewerReleaseOfOnlyALibraryNeedsNoRestart) {
  WriteFileOrDie(exe_, kNewExe);
  WriteFileOrDie(At("lib.dll"), "library 1");
  Publish("2.0.0", {{"launcher.exe", kNewExe}, {"lib.dll", "library 2"}});
  EXPECT_THAT(Update("1.0.0"), HoldsValue(false));
  EXPECT_EQ(Content(At("lib.dll")), "library 2");
  EXPECT_EQ(Content(exe_), kNewExe);
}

TEST_F(SelfUpdateTest, RefusesAStagedLauncherOfAnotherKind) {
  WriteFileOrDie(exe_, kOldExe);
  struct Row {
    const char* name;
    std::string exe;
    base::Error also;  // a second sentinel the failure carries
    std::string want;
  } rows[] = {
      {"built for another processor", MakePE(kForeign, kExecutable), ErrWrongArch,
       std::string("update: downloaded data does not match the manifest: update: the published launcher is built for "
                   "another CPU: new launcher is for machine ") +
           kForeignHex + ", this is " + kArchName},
      {"a DLL", MakePE(kNative, kDll), ErrMismatch,
       "update: downloaded data does not match the manifest: new launcher is not an executable image"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Release rel = Publish("2.0.0", {{"launcher.exe", r.exe}, {"lib.dll", "library 2"}});
    base::Result<bool> got = Update("1.0.0");
    EXPECT_THAT(got, FailsWith(ErrMismatch));
    EXPECT_THAT(got, FailsWith(r.also));
    if (!got) {
      EXPECT_EQ(got.error().text(), r.want);
    }
    EXPECT_EQ(Content(exe_), kOldExe);
    EXPECT_FALSE(fsutil::Exists(At("lib.dll")));
    std::string hash;
    for (const manifest::File& f : rel.manifest.Files)
      if (f.Path == "launcher.exe") hash = f.SHA256.Hex();
    EXPECT_FALSE(fsutil::Exists(filepath::Join(filepath::Join(StateDir(), "staging"), hash + ".ready")));
  }
}

TEST_F(SelfUpdateTest, ARenamedLauncherNeverLeavesTheFolderWithoutOne) {
  // The new release calls the launcher "Velmora.exe" and deletes the old name, which is the
  // running executable here.
  WriteFileOrDie(exe_, kOldExe);
  Publish("2.0.0", {{"Velmora.exe", kNewExe}, {"lib.dll", "library 2"}}, "Velmora.exe", {"launcher.exe"});
  EXPECT_THAT(Update("1.0.0"), HoldsValue(true));
  EXPECT_EQ(Content(exe_), kNewExe);
  EXPECT_EQ(Content(At("lib.dll")), "library 2");
  EXPECT_FALSE(fsutil::Exists(At("Velmora.exe")));  // the entry is the running executable's file
}

// With the real stand-in launcher: the commit keeps the running launcher aside, Restart
// starts the new one, and a failed start puts back exactly the file the commit moved aside.
class SelfUpdateRestartTest : public SelfUpdateTest {
 protected:
  void SetUp() override {
    helper_ = ReadFileOrDie(HelperPath());
    newHelper_ = helper_ + "build 2";  // an image with trailing bytes still runs
    WriteFileOrDie(exe_, helper_);
    ASSERT_THAT(fsutil::Chmod(exe_, 0755), IsOk());
    Publish("2.0.0", {{"launcher.exe", newHelper_}, {"lib.dll", "library 2"}});
#ifdef _WIN32
    // The running launcher, and a copy left by an earlier update that is still open.
    ASSERT_THAT(running_.Start(exe_, {"sleep", "120000"}), IsOk());
    WriteFileOrDie(exe_ + ".old", "build 0");
    stale_.emplace(exe_ + ".old");
#endif
  }
  void TearDown() override {
    running_.Kill();
#ifdef _WIN32
    stale_.reset();
#endif
  }

  std::string helper_, newHelper_;
  Child running_;
#ifndef _WIN32
  // The stand-in is no Windows image here.
  ScopedHook<ValidateFunc> anyExe_{validateHook, acceptAnyExe};
#endif
#ifdef _WIN32
  std::optional<HeldOpen> stale_;
#endif
};

TEST_F(SelfUpdateRestartTest, RestartsIntoTheNewLauncher) {
  ASSERT_THAT(Update("1.0.0"), HoldsValue(true));
  EXPECT_EQ(Content(exe_), newHelper_);
#ifdef _WIN32
  // ".old" was in the way, so the commit chose a suffixed name; the running file stays
  // there until the old process ends, listed for a later removal.
  std::string backup = rememberedEntryBackup(exe_);
  EXPECT_THAT(backup, StartsWith(exe_ + ".old-"));
  EXPECT_EQ(Content(backup), helper_);
  EXPECT_EQ(Content(exe_ + ".old"), "build 0");
  EXPECT_THAT(ReadFileOrDie(filepath::Join(StateDir(), kLeftoversFile)), HasSubstr(nlohmann::json(backup).dump()));
#endif

  const std::string out = tmp_.Join("record.json");
  ScopedEnv outVar("SELF_UPDATE_HELPER_OUT", out);
  const std::vector<std::string> args = {"-minimized", "-updated-from", "1.0.0", "C:\\Games\\Velmora Online\\"};
  ASSERT_THAT(fsutil::Chmod(exe_, 0755), IsOk());  // the engine installs files without the POSIX x bit
  ASSERT_THAT(Restart(args), IsOk());
  ASSERT_TRUE(WaitForFile(out));
  nlohmann::json got = nlohmann::json::parse(ReadFileOrDie(out));
  EXPECT_EQ(got["args"].get<std::vector<std::string>>(), args);
  std::vector<std::string> env = got["env"].get<std::vector<std::string>>();
  EXPECT_THAT(env, testing::Contains(std::string(kParentPidVar) + "=" + std::to_string(selfupdate_internal::ownPid())));
}

TEST_F(SelfUpdateRestartTest, AFailedStartRestoresTheBackupTheCommitMade) {
  ASSERT_THAT(Update("1.0.0"), HoldsValue(true));
  std::string backup = rememberedEntryBackup(exe_);
  ScopedHook<SpawnFunc> failing(spawnHook, [](const SpawnRequest& req) {
    return base::SysError("start " + req.executable + ": not a valid application", 193);
  });
  base::Error err = Restart({"-tray"});
#ifdef _WIN32
  EXPECT_THAT(err, FailsWith(ErrDisk, EndsWith("(previous launcher restored)")));
  EXPECT_EQ(Content(exe_), helper_);  // the build that was running, not the stale copy
  EXPECT_EQ(Content(exe_ + kFailedSuffix), newHelper_);
  EXPECT_EQ(Content(exe_ + ".old"), "build 0");
  EXPECT_FALSE(fsutil::Exists(backup));
#else
  // Nothing holds the old file on POSIX: the commit removed it, so nothing can be restored.
  EXPECT_THAT(err, FailsWith(ErrDisk, Not(HasSubstr("restored"))));
  EXPECT_EQ(Content(exe_), newHelper_);
#endif
}

// A launcher that dies in the middle of its own commit: the next start runs whatever file
// now has the executable's name (the new build when the entry was already installed), and
// its first lock of the folder must finish or undo the commit although that file is the
// running image.
TEST_F(SelfUpdateTest, ACommitInterruptedByACrashIsRepairedByTheNextStart) {
  const std::string helper = ReadFileOrDie(HelperPath());
  const std::string newHelper = helper + "build 2";
  struct Row {
    const char* crash;  // where the first launcher dies
    bool undone;        // the next start rolls the commit back (else it completes it)
  } rows[] = {{"entries:1", true}, {"entries:2", true}, {"committed", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.crash);
    std::error_code ec;
    std::filesystem::remove_all(base::FsPath(dir_), ec);
    ASSERT_THAT(fsutil::MkdirAll(dir_), IsOk());
    WriteFileOrDie(exe_, helper);
    WriteFileOrDie(At("lib.dll"), "library 1");
    const std::string version2 = "2." + std::to_string(sequence_) + ".0";
    Publish(version2, {{"launcher.exe", newHelper}, {"lib.dll", "library 2"}});

    const std::string out = tmp_.Join("result.json");
    // Runs the launcher's file as the launcher starts: clean-up, then its own update.
    auto run = [&](const std::string& version, const std::string& crash) -> nlohmann::json {
      base::IgnoreError(fsutil::RemoveFile(out));  // absent before the first run
      EXPECT_THAT(fsutil::Chmod(exe_, 0755), IsOk());  // the engine installs files without the POSIX x bit
      Child c;
      base::Error e = c.Start(exe_, {}, {"SELF_UPDATE_HELPER_MODE=update", "SELF_UPDATE_HELPER_URL=" + server_.URL("/"),
                                         "SELF_UPDATE_HELPER_KEY=" + base::HexEncode(testing_support::TestKey().public_key),
                                         "SELF_UPDATE_HELPER_VERSION=" + version, "SELF_UPDATE_HELPER_CRASH=" + crash,
                                         "SELF_UPDATE_HELPER_OUT=" + out});
      EXPECT_THAT(e, IsOk());
      EXPECT_EQ(c.Wait(), crash.empty() ? 0 : 3);
      if (crash.empty() && fsutil::Exists(out)) return nlohmann::json::parse(ReadFileOrDie(out));
      return nlohmann::json::object();
    };

    run("1.0.0", r.crash);
    ASSERT_TRUE(fsutil::Exists(filepath::Join(StateDir(), kJournalFile)));
    // The entry comes first, so the file now called launcher.exe is the new build.
    ASSERT_EQ(Content(exe_), newHelper);

    nlohmann::json next = run(version2, "");
    EXPECT_EQ(next["error"], "");
    EXPECT_EQ(next["replaced"], false);  // its own version is no older than the release
    EXPECT_FALSE(fsutil::Exists(filepath::Join(StateDir(), kJournalFile)));
    if (r.undone) {
      // Never a mix: the old release is back, also the launcher's file, although the new
      // build was running from it.
      EXPECT_EQ(Content(exe_), helper);
      EXPECT_EQ(Content(At("lib.dll")), "library 1");
#ifdef _WIN32
      // The running image could not be replaced: it was renamed aside and listed for removal.
      EXPECT_THAT(ReadFileOrDie(filepath::Join(StateDir(), kLeftoversFile)), HasSubstr("launcher.exe" + std::string(kBackupSuffix)));
#endif
      // The old build updates again, and this time it completes.
      nlohmann::json third = run("1.0.0", "");
      EXPECT_EQ(third["error"], "");
      EXPECT_EQ(third["replaced"], true);
    }
    EXPECT_EQ(Content(exe_), newHelper);
    EXPECT_EQ(Content(At("lib.dll")), "library 2");
  }
}

}  // namespace
}  // namespace updates::client
