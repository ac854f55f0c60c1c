// The window's host services: what the controller and the game start need of the
// operating system beside the window itself. Measuring the monitor the window is on into
// the controller's display information, marking the game executable DPI-aware in the
// player's compatibility settings, the player's documents folder, opening links and
// folders, the folder dialog, the restart into a newly installed launcher, and the end of
// the window after a cancelled operation reported back; and the game start: the login ticket
// published, the client started directly or through an elevated copy of the launcher, the
// started game recorded as the window's current run.
//
//   class window : public Env, private hostWindow { hostServices host_{*this, {...}}; ... };
//   std::string window::DocumentsDir() { return host_.DocumentsDir(); }
//
// The window owns the services and forwards its Env operations to them; what they need of
// it comes through hostWindow. Main thread only. Only RestartLauncher, PickFolder and the
// game start report failures to their caller; the others log them.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/updater.h"
#include "launcher/app/tovik/handoff.h"

namespace app {

// One started game client. The window keeps at most one current run: from its start until
// its end is reported, or until a newer start replaces it.
struct gameRun {
  DWORD pid = 0;                         // the client's process id; 0 when unknown
  std::optional<tovik::Process> proc;    // to wait on; none when it could not be opened
  std::optional<tovik::Handles> ticket;  // the published ticket; none once released
  base::WallTime start{};                // when the start succeeded (the game's files are newer)
  base::SteadyTime started{};            // the same instant, for the run time
  std::string exeName;                   // the client's file name, for finding it among processes
  // Done once the client has ended, or at once when there is nothing to wait on.
  base::Context done = base::Context::Background();
  base::CancelFunc raiseDone;
  std::vector<std::string> secrets;      // texts to mask in the game's logs: login, password

  // Releases the ticket: closes its handles and clears it. Main thread only.
  void close();
};

// Waits until no process with this id runs under the client's file name (the id alone may
// be reused by then), looking every interval: how the monitor learns of the game's end after
// its wait on the process failed. Null at the end; ctx's error when ctx is done first. Any
// thread.
inline constexpr base::Duration kPidWatchInterval = std::chrono::seconds(2);
base::Error watchGamePid(DWORD pid, std::string_view exeName, const base::Context& ctx,
                         base::Duration interval = kPidWatchInterval);

// What the host services need of the window that owns them.
class hostWindow {
 public:
  virtual ~hostWindow() = default;
  // The window; null before it exists.
  virtual HWND Handle() const = 0;
  // The window's DPI (96 at 100 % scaling).
  virtual UINT DPI() const = 0;
  virtual bool HiddenInTray() const = 0;
  virtual bool Minimized() const = 0;
  // The controller: the settings, the language, the display information. Null before it
  // is made.
  virtual Controller* Ctl() const = 0;
  // The self-test runs: nothing is opened, no restart, sample folders.
  virtual bool SelfTest() const = 0;
  // Records why the window closes, stops the frame clock and destroys the window when it
  // still exists; the message loop then ends.
  virtual void Destroy(std::string_view reason) = 0;
  // A game was started and run is now the current one: follow it (the ticket's hand-off,
  // the client's end).
  virtual void GameLaunched(const std::shared_ptr<gameRun>& run) = 0;
};

struct hostOptions {
  std::shared_ptr<app::SelfUpdater> SelfUpdater;  // none: no restart
  std::string Version;                            // this launcher's, for the restart's marker
  // This launcher's arguments without the program name; nullopt: the process's own.
  std::optional<std::vector<std::string>> Args;
  // This launcher's executable, which the elevated start runs; empty: the process's own.
  std::string LauncherExe;
};

// How long the game start waits for the elevated helper's answer; the window's thread
// handles no message meanwhile.
inline constexpr DWORD kHelperWaitMs = 30000;

// The player's documents folder in the self-test.
inline constexpr std::string_view kSampleDocumentsDir = "C:\\Users\\Player\\Documents";

class hostServices {
 public:
  hostServices(hostWindow& window, hostOptions options);

  // Measures the window's monitor into the controller's Display: origin, work area, modes,
  // native size, frame allowance. Logs the measurement when the native or work-area size or
  // the number of modes changed. Nothing without a window or when the monitor cannot be read.
  void refreshDisplay();
  // Above 96 DPI: makes sure the compatibility layers of exe (its full path, backslashes)
  // hold HIGHDPIAWARE, writing the value when needed. A failure is logged; the start goes on.
  void ensureGameDPIAware(const std::string& exe);

  // Env.
  // The known folder Documents, empty when unknown; the sample folder in the self-test.
  std::string DocumentsDir();
  // Opens a link with its program; in the self-test only logs.
  void OpenURL(const std::string& url);
  // The folder dialog owned by the window, titled in the controller's language.
  std::optional<std::string> PickFolder(const std::string& start);
  // Saves the window's state into the settings and starts the new launcher with this one's
  // arguments, filtered (RestartArgs), then destroys the window. "self-update disabled"
  // without a self-updater or in the self-test; the self-updater's error when the start
  // failed (the window stays).
  base::Error RestartLauncher();
  // Destroys the window (a cancelled operation reported back while closing).
  void Quit();

  // Opens a folder in the shell, creating it with its parents first; nothing for an empty
  // path or in the self-test.
  void openFolder(const std::string& path);

  // Starts the game client (Env::LaunchGame). Releases the ticket a previous run still
  // holds, sets the DPI flag, publishes a new ticket, then starts the client directly, or
  // through the elevated helper (launchElevated) when the player asked for administrator
  // rights and the launcher has none; a direct start that needs elevation is retried once
  // through the helper. On success the run is the current one and the window follows it
  // (GameLaunched). Errors, after which the new ticket is released and no run recorded:
  // "self-test mode: game start disabled"; errLoginSessionOpen around tovik::ErrTicketBusy;
  // the ticket's other errors; the command line's; errNeedsAdmin around
  // tovik::ErrElevationRequired when even the elevated launcher may not start the client;
  // "CreateProcess: ..."; and those of launchElevated.
  base::Error LaunchGame(const GameSpec& spec);
  // Starts this launcher's executable elevated as the game helper for spec's executable,
  // server and locale (the ticket is already published), waits up to kHelperWaitMs for its
  // answer and returns the client's process id. The parameters read
  // -game-helper "EXE" HOST PORT LOCALE PID, LOCALE "-" when empty; the values are not
  // checked here, the helper refuses a bad one. Errors: "launcher path unknown" (before the
  // prompt), errAdminNotGranted around win32::ErrUACDeclined, the shell's error, "the
  // elevated helper did not answer within 30 s", errNeedsAdmin around system error 740,
  // "elevated start: <system error>", "the elevated helper could not start the game" (also
  // for a host, port or locale the client's command line refuses).
  base::Result<DWORD> launchElevated(const GameSpec& spec);
  // The current run; null when none.
  const std::shared_ptr<gameRun>& game() const { return game_; }
  // Forgets run when it is still the current one (its end was reported).
  void endGame(const gameRun* run);

  // Test seam: when not empty, stands in for the player's Documents folder.
  std::string DocumentsDirForTesting;
  // Test seam: replaces the shell's "open" of links and folders.
  std::function<base::Error(HWND, std::string_view)> ShellOpenForTesting;
  // Test seams of the game start: the shell's elevated start (win32::RunElevated), whether
  // the launcher runs elevated (win32::IsElevated), and the wait for the helper.
  std::function<base::Result<HANDLE>(HWND, std::string_view file, std::string_view parameters,
                                     std::string_view folder)>
      RunElevatedForTesting;
  std::function<bool()> IsElevatedForTesting;
  DWORD HelperWaitMsForTesting = kHelperWaitMs;
  // Test seam: replaces the opening of the helper's client for waiting (tovik::OpenProcess).
  std::function<base::Result<tovik::Process>(DWORD pid)> OpenProcessForTesting;

 private:
  base::Error shellOpen(std::string_view target);

  hostWindow& window_;
  hostOptions opt_;
  std::shared_ptr<gameRun> game_;
};

}  // namespace app
