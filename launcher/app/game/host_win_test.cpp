// The host services with a real test window on the Xvfb screen (1920 x 1080), the current
// user's registry, and the recording stand-in launcher started by a real restart.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "launcher/app/game/host.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/settings.h"
#include "launcher/app/game/host_rules.h"
#include "launcher/app/win32/shell.h"
#include "testing/controller/test_config.h"
#include "testing/controller/controller_fakes.h"
#include "testing/log_capture.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"
#include "updates/client/engine.h"
#include "updates/client/hooks_internal.h"
#include "updates/fsutil/fsutil.h"

namespace app {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;
using testing::StartsWith;
using testing_support::FakeEnv;
using testing_support::HoldsValue;
using testing_support::IsOk;
using testing_support::LogCapture;
using testing_support::ManualTasks;
using testing_support::ScriptedSelfUpdater;
using testing_support::TempDir;
using namespace std::chrono_literals;

// The window as the services see it, over a plain window of the test's own (not shown:
// a shown one costs Wine seconds; the services ask the window for its state).
class testWindow final : public hostWindow {
 public:
  HWND Handle() const override { return hwnd; }
  UINT DPI() const override { return dpi; }
  bool HiddenInTray() const override { return tray; }
  bool Minimized() const override { return minimized; }
  Controller* Ctl() const override { return ctl; }
  bool SelfTest() const override { return selfTest; }
  // Records the reason even when no window is left. Clearing the handle makes Handle() give null
  // from then on and keeps the fixture's destructor from destroying the window a second time.
  void Destroy(std::string_view reason) override {
    destroyed.emplace_back(reason);
    if (hwnd) ::DestroyWindow(hwnd);
    hwnd = nullptr;
  }
  void GameLaunched(const std::shared_ptr<gameRun>& run) override { launched.push_back(run); }

  // Tests set these fields directly, also after the services were made; the services see the
  // change at their next call.
  HWND hwnd = nullptr;
  UINT dpi = 96;
  bool tray = false;
  bool minimized = false;
  bool selfTest = false;
  Controller* ctl = nullptr;
  std::vector<std::string> destroyed;
  std::vector<std::shared_ptr<gameRun>> launched;
};

// The stand-in launcher's recording, once it wrote it.
nlohmann::json WaitForRecord(const std::string& path) {
  // The new process runs on its own once Restart has returned, so its file has to be awaited: a
  // look every 20 ms, for about 60 s at most. The steady clock keeps a changed system time from
  // altering the wait. If the file never comes, the read below fails.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!updates::fsutil::Exists(path) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  return nlohmann::json::parse(testing_support::ReadFileOrDie(path));
}

// Starts the stand-in launcher through the engine's own restart, as the product does.
class engineRestart final : public ScriptedSelfUpdater {
 public:
  // Passes the arguments on to a real process start instead of giving a scripted answer.
  base::Error Restart(const std::vector<std::string>& args) override { return updates::client::Restart(args); }
};

// Gives each test a real window, a controller with its settings in a temporary folder, and the
// captured log. The order of the fields matters: members are destroyed in reverse, so the window
// that points to the controller goes first, then the controller, then the environment and the
// folder it was made with.
class HostTest : public testing::Test {
 protected:
  HostTest() {
    // A bare popup has no frame, so its window rectangle starts at exactly 100, 120, the position
    // the restart test later finds in the settings.
    win.hwnd = ::CreateWindowExW(0, L"STATIC", L"host test", WS_POPUP, 100, 120, 400, 300, nullptr,
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(win.hwnd, nullptr);
    Options o;
    o.Config = testing_support::TestConfig();
    o.SettingsPath = settingsPath();
    o.Version = "1.1.2";
    o.DefaultLang = Lang::en;
    o.Tasks = std::make_shared<ManualTasks>();
    ctl = NewController(env, std::move(o));
    win.ctl = ctl.get();
  }
  ~HostTest() override {
    // The handle is null when a test or Destroy has already destroyed the window.
    if (win.hwnd) ::DestroyWindow(win.hwnd);
  }

  hostServices Make(hostOptions o) {
    // The "--updated-from=1.1.2" that the restart tests expect comes from this default.
    if (o.Version.empty()) o.Version = "1.1.2";
    hostServices host(win, std::move(o));
    // Records the target instead of starting a program. openError is read at each call, so a test
    // can set it after Make. The hook captures the fixture, which outlives the services a test
    // makes.
    host.ShellOpenForTesting = [this](HWND, std::string_view target) {
      opened.emplace_back(target);
      return openError;
    };
    return host;
  }
  std::string settingsPath() const { return dir.Join("launcher.json"); }

  LogCapture log;
  TempDir dir;
  FakeEnv env;
  std::unique_ptr<Controller> ctl;
  testWindow win;
  std::vector<std::string> opened;
  base::Error openError;
};

TEST_F(HostTest, RefreshDisplayMeasuresTheScreenAndLogsOnlyAChange) {
  hostServices host = Make({});
  host.refreshDisplay();
  const DisplayInfo& d = ctl->Display;
  EXPECT_EQ(d.Origin, (Point{0, 0}));
  EXPECT_EQ(d.Native, (Res{1920, 1080}));
  EXPECT_GT(d.Work.W, 0);
  // The offset plus the size is the work area's far edge, which must not pass the screen's. The
  // exact size is left open, since it depends on what the desktop reserves.
  EXPECT_LE(d.Work.W + d.WorkOff.X, 1920);
  EXPECT_LE(d.Work.H + d.WorkOff.Y, 1080);
  EXPECT_THAT(d.Modes, testing::Contains(Res{1920, 1080}));
  // The test window reports 96 DPI, so the frame is the unscaled one.
  EXPECT_EQ(d.Chrome, (Res{16, 39}));
  EXPECT_THAT(log.Matching("display "),
              ElementsAre(AllOf(HasSubstr(": native 1920x1080, work area "), HasSubstr(" at {0 0}, "),
                                HasSubstr(" modes, DPI 96; game: game {"))));
  // The second measurement equals the stored one, so the log still holds a single line.
  host.refreshDisplay();
  EXPECT_THAT(log.Matching("display "), SizeIs(1));

  // Without a window nothing is measured.
  ControllerTestAccess::SetDisplay(*ctl, {});
  ::DestroyWindow(win.hwnd);
  // A destroyed window's handle must not stay here: refreshDisplay would use it, and the
  // destructor would destroy it again.
  win.hwnd = nullptr;
  host.refreshDisplay();
  EXPECT_TRUE(ctl->Display.Empty());
}

// The flag against the real current-user key, read back.
TEST_F(HostTest, GameDPIFlag) {
  // The process id makes the value's name this run's own, so that another run's value under the
  // same key does not get in the way.
  const std::string exe = R"(C:\Games\Quelmark host test )" + std::to_string(::GetCurrentProcessId()) +
                          R"(\bin32\quelmark.exe)";
  // A value of another type, as some other tool might leave it: the REG_DWORD 1.
  const std::wstring key = base::Utf8ToWide(kCompatLayersKey), name = base::Utf8ToWide(exe);
  const DWORD number = 1;
  // Asking for REG_DWORD only makes the call fail on any other type, so a text written over the
  // number shows as false.
  auto numberLeft = [&] {
    DWORD got = 0, size = sizeof got;
    LSTATUS rc = ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &got, &size);
    return rc == ERROR_SUCCESS && got == number;
  };
  struct Row {
    const char* name;
    UINT dpi;
    std::optional<std::string> before;
    std::optional<std::string> after;
    // An "@" stands for the quoted path, which is known only at run time and is put in below.
    const char* logged;  // "" none
    bool number = false;  // before: the REG_DWORD number instead; after: that number still
  } rows[] = {
      {"100 %: the registry is not touched", 96, std::nullopt, std::nullopt, ""},
      {"150 %: a missing value", 144, std::nullopt, "~ HIGHDPIAWARE",
       "game DPI compatibility flag set: @ = \"~ HIGHDPIAWARE\" (Windows scaling 150%)"},
      {"run as administrator gains the flag", 120, "~ RUNASADMIN", "~ RUNASADMIN HIGHDPIAWARE",
       "(Windows scaling 125%)"},
      {"the flag in another letter case stays", 144, "~ highDPIaware", "~ highDPIaware", ""},
      {"a value that is not text stays", 144, std::nullopt, std::nullopt,
       "game DPI compatibility flag left alone: registry value @ is not a string (type 4)", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    log.Clear();
    // Each row starts without a value, whatever the row before it left. This must succeed when
    // there is nothing to delete, as in the first row.
    ASSERT_THAT(win32::DeleteRegUserValue(kCompatLayersKey, exe), IsOk());
    if (r.before) ASSERT_THAT(win32::SetRegUserString(kCompatLayersKey, exe, *r.before), IsOk());
    if (r.number) {
      ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_DWORD, &number, sizeof number),
                ERROR_SUCCESS);
    }
    win.dpi = r.dpi;
    // The DPI has to be set before this call, which reads it from the window and returns at once
    // for 96.
    Make({}).ensureGameDPIAware(exe);
    if (r.number) {
      EXPECT_TRUE(numberLeft());
    } else {
      // Read back from the registry, so this covers the rows that write as well as those that must
      // leave the value as it was; nullopt expects no value at all.
      EXPECT_THAT(win32::RegUserString(kCompatLayersKey, exe), HoldsValue(r.after));
    }
    std::string want = r.logged;
    // Only the first "@" is replaced; a text without one is searched for as it stands.
    if (size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, base::Quote(exe));
    if (want.empty()) {
      EXPECT_THAT(log.Matching("DPI compatibility"), IsEmpty());
    } else {
      EXPECT_THAT(log.Matching("DPI compatibility"), ElementsAre(HasSubstr(want)));
    }
  }
  // The key is the current user's real one, so the last row's value must not remain in it.
  EXPECT_THAT(win32::DeleteRegUserValue(kCompatLayersKey, exe), IsOk());
}

// From a visible window: the position is saved and the new launcher starts with the
// filtered arguments and the marker; the folder with blanks and a trailing backslash
// arrives as it was given.
TEST_F(HostTest, RestartStartsTheNewLauncherAndClosesThisOne) {
  // The helper is looked for beside the running test program.
  base::Result<std::string> self = updates::client::defaultExePath();
  ASSERT_THAT(self, IsOk());
  const std::string helper = base::filepath::Join(base::filepath::Dir(*self), SELF_UPDATE_HELPER);
  // The engine asks this hook for the program to start. It names the helper, so the restart runs
  // that and not the test program again.
  updates::client::ScopedHook<updates::client::ExePathFunc> exe(
      updates::client::exePathHook, [helper]() -> base::Result<std::string> { return helper; });
  const std::string record = dir.Join("record.json");
  ::SetEnvironmentVariableW(L"SELF_UPDATE_HELPER_OUT", base::Utf8ToWide(record).c_str());
  // The C runtime keeps its own copy of the environment, so the variable is set there as well as
  // in the process's block.
  _wputenv((L"SELF_UPDATE_HELPER_OUT=" + base::Utf8ToWide(record)).c_str());

  // The folder is the hard case for a Windows command line: it needs quotes for its blank, and a
  // backslash right before the closing quote would escape that quote unless it is doubled.
  const std::vector<std::string> args = {"-appdir", R"(C:\Launcher data\)", "--tray", "-minimized", "-updated-from=1.0"};
  hostServices host = Make({.SelfUpdater = std::make_shared<engineRestart>(), .Args = args});
  EXPECT_THAT(host.RestartLauncher(), IsOk());
  // Nothing about the arguments can be checked before the other process has written its file.
  nlohmann::json got = WaitForRecord(record);
  const std::vector<std::string> want = {"-appdir", R"(C:\Launcher data\)", "--updated-from=1.1.2"};
  EXPECT_EQ(got["args"].get<std::vector<std::string>>(), want);
  EXPECT_EQ(got["cmdline_args"].get<std::vector<std::string>>(), want);
  // Loaded from the disk, so this also shows that the controller saved and did not just keep the
  // position in memory.
  Settings saved = LoadSettings(settingsPath());
  EXPECT_EQ(saved.WindowX, 100);
  EXPECT_EQ(saved.WindowY, 120);
  EXPECT_THAT(win.destroyed, ElementsAre("launcher self-update"));
  EXPECT_EQ(win.hwnd, nullptr);
  EXPECT_THAT(log.Matching("new launcher started"), SizeIs(1));
  ::SetEnvironmentVariableW(L"SELF_UPDATE_HELPER_OUT", nullptr);
  // An empty value removes the variable from the C runtime's copy, so later tests do not inherit
  // it.
  _wputenv(L"SELF_UPDATE_HELPER_OUT=");
}

TEST_F(HostTest, RestartStatesAndRefusals) {
  struct Row {
    const char* name;
    // When tray and minimized are both set, as in the first row, only "-tray" may reach the new
    // launcher.
    bool tray, minimized, selfTest, withUpdater;
    base::Error restartError;
    std::vector<std::string> args;  // what the self-updater got; empty: not asked
    std::string err;                // "" none
  } rows[] = {
      {"from the tray", true, true, false, true, {}, {"-x", "-tray", "--updated-from=1.1.2"}, ""},
      {"minimised", false, true, false, true, {}, {"-x", "-minimized", "--updated-from=1.1.2"}, ""},
      {"the start fails: the window stays", false, false, false, true, base::NewError("no such file"),
       {"-x", "--updated-from=1.1.2"}, "no such file"},
      {"in the self-test", false, false, true, true, {}, {}, "self-update disabled"},
      {"without a self-updater", false, false, false, false, {}, {}, "self-update disabled"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The rows share one window, so the reasons recorded for the row before have to go first.
    win.destroyed.clear();
    win.tray = r.tray;
    win.minimized = r.minimized;
    win.selfTest = r.selfTest;
    auto updater = std::make_shared<ScriptedSelfUpdater>();
    updater->restartError = r.restartError;
    // Args is given explicitly, since RestartLauncher would otherwise take this test program's own
    // command line.
    hostServices host = Make({.SelfUpdater = r.withUpdater ? updater : nullptr, .Args = std::vector<std::string>{"-x"}});
    base::Error err = host.RestartLauncher();
    EXPECT_EQ(err.failed() ? err.text() : "", r.err);
    // A refusal has to come before the updater is asked, so its list of restarts stays empty.
    if (r.args.empty()) {
      EXPECT_THAT(updater->restarts, IsEmpty());
    } else {
      EXPECT_THAT(updater->restarts, ElementsAre(ElementsAreArray(r.args)));
    }
    // The window goes only when the restart succeeded; a failed or refused one leaves it alone.
    EXPECT_THAT(win.destroyed, SizeIs(r.err.empty() ? 1 : 0));
    // The order of the rows matters here. The first row's Destroy clears the handle, so the third
    // row, which is neither hidden nor minimised, has no rectangle to read. Placed first, it would
    // save 100, 120.
    EXPECT_FALSE(LoadSettings(settingsPath()).WindowX) << "only a visible window's position is kept";
  }
  // The log is not cleared between rows, so this counts over all of them: the two refusals return
  // their error without this line.
  EXPECT_THAT(log.Matching("restart into the new launcher failed: no such file"), SizeIs(1));
}

TEST_F(HostTest, FoldersLinksAndTheSelfTest) {
  hostServices host = Make({});
  // Two levels are missing, so the parent has to be made as well.
  const std::string folder = dir.Join("Quelmark logs/2024");
  host.openFolder(folder);
  EXPECT_TRUE(updates::fsutil::Exists(folder)) << "a missing folder is made first";
  EXPECT_THAT(opened, ElementsAre(folder));
  // An empty path returns before the shell is asked; the list of targets checked below shows no
  // entry for it.
  host.openFolder("");
  // OpenURL returns nothing, so a failure can be seen only in the log. The target is recorded all
  // the same, because the hook notes it before it answers.
  openError = base::NewError("no association");
  host.OpenURL("https://example.org/news");
  EXPECT_THAT(opened, ElementsAre(folder, "https://example.org/news"));
  EXPECT_THAT(log.Matching("open https://example.org/news: no association"), SizeIs(1));
  // No folder is set for testing, so this is the one Windows names; it differs by machine and is
  // only checked for not being empty.
  EXPECT_THAT(host.DocumentsDir(), Not(IsEmpty()));

  // The same services object is used on: it asks the window anew at each call, so the switch takes
  // effect at once.
  win.selfTest = true;
  opened.clear();
  host.OpenURL("https://example.org/shop");
  host.openFolder(dir.Join("never made"));
  EXPECT_THAT(opened, IsEmpty());
  // The return for the self-test has to come before the folder is made, not just before it is
  // opened.
  EXPECT_FALSE(updates::fsutil::Exists(dir.Join("never made")));
  EXPECT_THAT(log.Matching("self-test: would open https://example.org/shop"), SizeIs(1));
  EXPECT_EQ(host.DocumentsDir(), R"(C:\Users\Player\Documents)");

  // Quit does not look at the self-test, so the window is destroyed here too, with an empty
  // reason.
  host.Quit();
  EXPECT_THAT(win.destroyed, ElementsAre(""));
  EXPECT_THAT(log.Matching("Quit: cancelled operation finished, destroying window"), SizeIs(1));
}

}  // namespace
}  // namespace app
