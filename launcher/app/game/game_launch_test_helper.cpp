// The launcher's two sides of the elevated game start in one small program, for the tests
// of the game start under Wine (where "runas" starts without a prompt):
//   -game-helper ARGS...  the elevated helper, as the launcher's entry point runs it, with the
//                         built-in configuration
//   launch EXE            the asking launcher: LaunchGame of EXE with administrator rights
//                         asked for and an unelevated token assumed, so the client starts
//                         through the helper (this program again). Writes "pid N" to the
//                         file GAME_DRIVER_RECORD, waits through the pid watch for the
//                         client's end and adds "ended"; on failure it writes the error and
//                         ends with 1
//   exit CODE             ends with CODE (decimal or 0x...), a helper's answer
//   sleep MS              waits, then ends with 0: a helper that does not answer
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "launcher/app/core/config.h"
#include "launcher/app/game/helper.h"
#include "launcher/app/game/host.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/process.h"

namespace {

class driverWindow final : public app::hostWindow {
 public:
  HWND Handle() const override { return nullptr; }
  UINT DPI() const override { return 96; }
  bool HiddenInTray() const override { return false; }
  bool Minimized() const override { return false; }
  app::Controller* Ctl() const override { return nullptr; }
  bool SelfTest() const override { return false; }
  void Destroy(std::string_view) override {}
  void GameLaunched(const std::shared_ptr<app::gameRun>& started) override { run = started; }

  std::shared_ptr<app::gameRun> run;
};

void record(const std::string& line) {
  const char* path = std::getenv("GAME_DRIVER_RECORD");
  if (!path) return;
  std::ofstream out(std::filesystem::path(base::Utf8ToWide(path)), std::ios::binary | std::ios::app);
  out << line << "\n";
}

int launch(const std::string& exe) {
  const app::Config cfg = app::BuiltinConfig();
  driverWindow window;
  app::hostServices host(window, {});
  host.IsElevatedForTesting = [] { return false; };
  win32::SetShellExecuteNoUIForTesting(true);
  const app::GameSpec spec{.Exe = exe,
                           .Host = cfg.LoginHost,
                           .Port = cfg.LoginPort,
                           .Locale = cfg.GameLocale,
                           .Login = "hero",
                           .Password = "secret",
                           .RunAsAdmin = true};
  if (base::Error err = host.LaunchGame(spec)) {
    record("error " + err.text());
    return 1;
  }
  record("pid " + std::to_string(window.run->pid));
  if (base::Error err = app::watchGamePid(window.run->pid, window.run->exeName, base::Context::Background(),
                                          std::chrono::milliseconds(50))) {
    record("watch " + err.text());
    return 1;
  }
  window.run->close();
  record("ended");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  win32::HardenDllSearch();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(base::WideToUtf8(argv[i]));
  if (args.empty()) return 100;
  if (args[0] == "-game-helper")
    return static_cast<int>(app::RunGameHelper(std::span(args).subspan(1), app::BuiltinConfig()));
  if (args[0] == "launch" && args.size() == 2) return launch(args[1]);
  if (args[0] == "exit" && args.size() == 2) return static_cast<int>(std::strtoul(args[1].c_str(), nullptr, 0));
  if (args[0] == "sleep" && args.size() == 2) {
    ::Sleep(static_cast<DWORD>(std::strtoul(args[1].c_str(), nullptr, 10)));
    return 0;
  }
  return 100;
}
