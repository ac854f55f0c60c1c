#include "launcher/app/window/tray_rules.h"

#include "base/log.h"
#include "base/text.h"

namespace app {

bool noticeFilter::Admit(std::string_view text) {
  if (text.empty()) return false;
  const base::SteadyTime now = clock_->Now();
  if (lastAt_ && text == last_ && now - *lastAt_ < kNoticeRepeat) return false;
  last_ = std::string(text);
  lastAt_ = now;
  return true;
}

std::string autostartCommand(std::string_view exe) { return "\"" + std::string(exe) + "\" -tray"; }

base::Error applyAutostart(runEntry& entry, bool on, std::string_view exe) {
  base::Error err = on ? entry.Write(autostartCommand(exe)) : entry.Delete();
  if (err.failed()) {
    base::Log().Logf("autostart: {}", err.text());
    return err;
  }
  base::Log().Logf("autostart {}", on);
  return {};
}

bool syncAutostart(runEntry& entry, std::string_view exe) {
  std::optional<std::string> value = entry.Read();
  if (!value || value->empty()) return false;
  const std::string want = autostartCommand(exe);
  if (base::FoldCase(*value) != base::FoldCase(want)) {
    if (base::Error err = entry.Write(want)) {
      base::Log().Logf("autostart: {}", err.text());
    } else {
      base::Log().Logf("autostart path updated: {}", want);
    }
  }
  return true;
}

}  // namespace app
