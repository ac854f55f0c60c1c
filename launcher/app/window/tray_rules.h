// The rules behind the tray's notices and the start-with-Windows entry, apart from the
// shell and the registry so that they are tested anywhere.
//
//   noticeFilter notices(base::RealClock());
//   if (notices.Admit(text)) icon.Balloon(title, text);
//
//   if (base::Error err = applyAutostart(runKey, true, launcherExe())) ...;  // setting stays
//
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// What the Run value of this launcher holds: the executable in double quotes and " -tray".
std::string autostartCommand(std::string_view exe);

// The switch of the settings page: on writes autostartCommand(exe), off deletes the value.
// Logs "autostart <on>" on success, "autostart: <error>" on failure, and returns the
// failure (the caller then leaves the setting as it was).
base::Error applyAutostart(runEntry& entry, bool on, std::string_view exe);

// The repair at start: the setting is on when the value exists and is not empty. A value
// that differs from autostartCommand(exe) other than in letter case (the launcher moved)
// is rewritten; success logs "autostart path updated: <text>", a failure is only logged.
// Returns the setting.
bool syncAutostart(runEntry& entry, std::string_view exe);

}  // namespace app
