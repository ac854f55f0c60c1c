// The window's host services: what the controller and the game start need of the
// operating system beside the window itself. Measuring the monitor the window is on into
// the controller's display information, marking the game executable DPI-aware in the
// player's compatibility settings, the player's documents folder, opening links and
// folders, the folder dialog, the restart into a newly installed launcher, and the end of
// the window after a cancelled operation reported back.
//
//   class window : public Env, private hostWindow { hostServices host_{*this, {...}}; ... };
//   std::string window::DocumentsDir() { return host_.DocumentsDir(); }
//
// The window owns the services and forwards its Env operations to them; what they need of
// it comes through hostWindow. Main thread only. Only RestartLauncher and PickFolder report
// failures to their caller; the others log them.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/updater.h"

namespace app {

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
};

struct hostOptions {
  std::shared_ptr<app::SelfUpdater> SelfUpdater;  // none: no restart
  std::string Version;                            // this launcher's, for the restart's marker
  // This launcher's arguments without the program name; nullopt: the process's own.
  std::optional<std::vector<std::string>> Args;
};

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

  // Test seam: replaces the shell's "open" of links and folders.
  std::function<base::Error(HWND, std::string_view)> ShellOpenForTesting;

 private:
  base::Error shellOpen(std::string_view target);

  hostWindow& window_;
  hostOptions opt_;
};

}  // namespace app
