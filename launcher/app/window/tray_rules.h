// The rules behind the tray's notices and the start-with-Windows entry, apart from the
// shell and the registry so that they are tested anywhere.
//
//   noticeFilter notices(base::RealClock());
//   if (notices.Admit(text)) icon.Balloon(title, text);
//
//   if (base::Error err = applyAutostart(runKey, true, {launcherExe(), appDirOverride})) ...;  // setting stays
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace app {

// A notice repeated within this time of the last one shown is not shown again.
inline constexpr base::Duration kNoticeRepeat = std::chrono::seconds(600);

// The repeat filter of the balloon notices. Only texts that are shown count: the caller
// asks Admit only when a balloon can be shown at all (icon present, window in the tray).
class noticeFilter {
 public:
  explicit noticeFilter(const base::Clock& clock) : clock_(&clock) {}
  // False for an empty text and for the text of the last admitted notice within
  // kNoticeRepeat of it; else remembers text and the time and gives true.
  bool Admit(std::string_view text);

 private:
  const base::Clock* clock_;
  std::string last_;
  std::optional<base::SteadyTime> lastAt_;
};

// The current user's "Run" value of the launcher, named by the configuration. The real
// one is the registry (window side); tests bring a map.
class runEntry {
 public:
  virtual ~runEntry() = default;
  // The value's text; none when it does not exist or cannot be read.
  virtual std::optional<std::string> Read() = 0;
  // Writes the value, creating the key.
  virtual base::Error Write(std::string_view text) = 0;
  // Deletes the value; a missing value is no error.
  virtual base::Error Delete() = 0;
};

// The launcher a start at logon runs: its executable and the data-folder override ("appdir"
// flag) it runs with, empty for none.
struct autostartTarget {
  std::string exe;
  std::string appDir;
};

// What the Run value of this launcher holds: the executable in double quotes and " -tray",
// then " -appdir" with the folder (quoted as the command line needs) when there is one, so
// that a start at logon uses the same data folder.
std::string autostartCommand(const autostartTarget& target);

// The switch of the settings page: on writes autostartCommand(target), off deletes the
// value. Logs "autostart <on>" on success, "autostart: <error>" on failure, and returns the
// failure (the caller then leaves the setting as it was).
base::Error applyAutostart(runEntry& entry, bool on, const autostartTarget& target);

// The repair at start: the setting is on when the value exists and is not empty. A value
// that differs from autostartCommand(target) other than in letter case (the launcher moved,
// or runs on another data folder) is rewritten; success logs "autostart path updated:
// <text>", a failure is only logged. Returns the setting.
bool syncAutostart(runEntry& entry, const autostartTarget& target);

}  // namespace app
