/*
 * Decides which tray notices may be shown and keeps the start-with-Windows entry in step with this
 * launcher. The filter compares each notice with the last admitted one. The switch and the start
 * repair build their text with the same function, so the repair leaves alone what the switch wrote
 * for the same target.
 */
#include "launcher/app/window/tray_rules.h"

#include "base/log.h"
#include "base/text.h"

#include <vector>

namespace app {

bool noticeFilter::Admit(std::string_view text) {
  if (text.empty()) return false;
  const base::SteadyTime now = clock_->Now();
  // A refused repeat leaves the stored time alone, so repeated attempts do not prolong the wait.
  if (lastAt_ && text == last_ && now - *lastAt_ < kNoticeRepeat) return false;
  last_ = std::string(text);
  lastAt_ = now;
  return true;
}

std::string autostartCommand(const autostartTarget& target) {
  std::vector<std::string> args{"-tray"};
  if (!target.appDir.empty()) {
    args.emplace_back("-appdir");
    args.push_back(target.appDir);
  }
  return base::QuoteCommandLine(target.exe, args);
}

base::Error applyAutostart(runEntry& entry, bool on, const autostartTarget& target) {
  base::Error err = on ? entry.Write(autostartCommand(target)) : entry.Delete();
  if (err.failed()) {
    base::Log().Logf("autostart: {}", err.text());
    return err;
  }
  base::Log().Logf("autostart {}", on);
  return {};
}

bool syncAutostart(runEntry& entry, const autostartTarget& target) {
  std::optional<std::string> value = entry.Read();
  if (!value || value->empty()) return false;
  const std::string want = autostartCommand(target);
  if (base::FoldCase(*value) != base::FoldCase(want)) {
    // A failed rewrite still ends in true: the result tells that autostart is on, not that its
    // path is right.
    if (base::Error err = entry.Write(want)) {
      base::Log().Logf("autostart: {}", err.text());
    } else {
      base::Log().Logf("autostart path updated: {}", want);
    }
  }
  return true;
}

}  // namespace app
