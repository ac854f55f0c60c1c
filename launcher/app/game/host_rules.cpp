/*
 * Turns plain values into the answers the window services act on: a registry text, a frame size,
 * an argument list, and a display description with its log line. Nothing here calls the system or
 * keeps state between calls. MeasuredDisplay takes its frame from FrameAllowance, and its result
 * is what DisplayChanged compares and DisplayLogLine prints.
 */
#include "launcher/app/game/host_rules.h"

#include <fmt/format.h>

#include <cmath>

#include "base/text.h"

namespace app {

std::optional<std::string> DPIAwareLayers(std::string_view old) {
  // Both sides are lowered, so "highDpiAware" matches; the flag is looked for anywhere in the
  // value.
  if (base::AsciiLower(old).find(base::AsciiLower(kDPIAwareLayer)) != std::string::npos) return std::nullopt;
  const std::string_view trimmed = base::TrimSpace(old);
  if (trimmed.empty()) return "~ " + std::string(kDPIAwareLayer);
  return fmt::format("{} {}", trimmed, kDPIAwareLayer);
}

Res FrameAllowance(int dpi) {
  // Without this a DPI of 0 would give a frame of 0 x 0.
  if (dpi <= 0) dpi = 96;
  const double scale = dpi / 96.0;
  // At 144 DPI the scale is 1.5: 16 becomes 24, and 39 becomes 58.5, which lround takes to 59.
  return {static_cast<int>(std::lround(16 * scale)), static_cast<int>(std::lround(39 * scale))};
}

std::vector<std::string> RestartArgs(const std::vector<std::string>& args, restartState state,
                                     std::string_view version) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    // Only the view loses its dashes, for the comparison; a kept argument goes out as it came.
    std::string_view bare = a;
    while (bare.starts_with('-')) bare.remove_prefix(1);
    // The new launcher's state and marker are this restart's, never an earlier start's.
    if (bare == "tray" || bare == "minimized" || bare.starts_with("updated-from")) continue;
    out.push_back(a);
  }
  if (state.HiddenInTray) {
    out.emplace_back("-tray");
  } else if (state.Minimized) {
    out.emplace_back("-minimized");
  }
  out.push_back(fmt::format("--updated-from={}", version));
  return out;
}

DisplayInfo MeasuredDisplay(const measuredMonitor& m) {
  DisplayInfo d;
  d.Origin = {m.Monitor.Left, m.Monitor.Top};
  d.WorkOff = {m.Work.Left - m.Monitor.Left, m.Work.Top - m.Monitor.Top};
  d.Native = m.Current.Valid() ? m.Current : Res{m.Monitor.Right - m.Monitor.Left, m.Monitor.Bottom - m.Monitor.Top};
  d.Work = {m.Work.Right - m.Work.Left, m.Work.Bottom - m.Work.Top};
  d.Modes = m.Modes;
  d.Chrome = FrameAllowance(m.DPI);
  return d;
}

bool DisplayChanged(const DisplayInfo& before, const DisplayInfo& after) {
  // Modes count by number alone, so one mode replaced by another is no change; neither is a moved
  // origin or another frame.
  return before.Native != after.Native || before.Work != after.Work || before.Modes.size() != after.Modes.size();
}

std::string DisplayLogLine(std::string_view device, const DisplayInfo& info, int dpi, std::string_view mode,
                           Res current) {
  return fmt::format("display {}: native {}x{}, work area {}x{} at {{{} {}}}, {} modes, DPI {}; game: {} {{{} {}}}",
                     device, info.Native.W, info.Native.H, info.Work.W, info.Work.H, info.Origin.X, info.Origin.Y,
                     info.Modes.size(), dpi, ParseDisplayMode(mode), current.W, current.H);
}

}  // namespace app
