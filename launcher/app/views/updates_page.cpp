// The updates page: the client's update channel in six rows, check and repair, and the
// launcher's own version with its self-update state.
#include <array>
#include <string>

#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

constexpr double kUpdatesLabelW = 200;  // label column; values start 10 further right
constexpr std::string_view kNoValue = "—";
constexpr std::string_view kPercentSep = "  ·  ";

// The pending row: what is left to download, else why nothing is. A run that works
// without the last check's plan, such as a repair, finds its own download: the last
// check's answer does not hold for it.
std::string pendingText(const Controller& c) {
  if (c.Status.Pending > 0 && !c.Status.UpToDate) return FormatBytes(c.Lang, c.Status.Pending);
  if (c.Phase == PhaseUpdating || c.Phase == PhaseRepairing) return std::string(kNoValue);
  if (c.Status.UpToDate) return c.T("updates.nothing");
  if (c.NoRelease) return c.T("updates.no_release");
  return std::string(kNoValue);
}

// The manual check waits for a running check, update, repair or game start.
bool checkEnabled(const Controller& c) {
  const Phase ph = c.Phase;
  return !c.ClientRoot.empty() && c.UpdateEnabled() && ph != PhaseChecking && ph != PhaseUpdating &&
         ph != PhaseRepairing && ph != PhaseLaunching;
}

}  // namespace

void view::paintUpdatesPage(ui::Painter& p) {
  const ui::UpdatesLayout& u = lay.Updates;
  pageTitle(p, "updates.title");
  framedBox(p, u.Info);

  std::string state = ctl.StageText();
  if (const std::string percent = ctl.PercentText(); !percent.empty()) state += std::string(kPercentSep) + percent;
  const std::array<std::pair<std::string_view, std::string>, 6> rows{{
      {"updates.local", Controller::VersionText(ctl.Status.Local)},
      {"updates.remote", Controller::VersionText(ctl.Status.Remote)},
      {"updates.pending", pendingText(ctl)},
      {"updates.server", ctl.UpdateBase()},
      {"updates.last_check", ctl.LastCheckText()},
      {"updates.state", std::move(state)},
  }};
  const ui::Font labelFont{14, ui::Weight::Regular};
  const ui::Font valueFont{14, ui::Weight::Semibold};
  for (size_t i = 0; i < rows.size(); ++i) {
    const ui::Rect& w = u.Rows[i];
    p.Text(ctl.T(rows[i].first), {w.X, w.Y, kUpdatesLabelW, w.H}, labelFont, colMuted, text::kLeftMiddle);
    // The server address may be long: its middle gives way.
    p.Text(rows[i].second, {w.X + kUpdatesLabelW + 10, w.Y, w.W - kUpdatesLabelW - 10, w.H}, valueFont, colText,
           i == 3 ? text::kLeftMiddlePath : text::kLeftMiddle);
    if (i + 1 < rows.size())
      p.FillRoundGradient({w.X, w.Bottom() - 0.5, w.W, 1}, 0, colGoldDim.A(0.25), colGoldDim.A(0), false);
  }

  const ui::Font buttonFont{14, ui::Weight::Semibold};
  frameButton(p, wid::kCheckNow, u.Check, ctl.T("updates.check"), buttonFont, checkEnabled(ctl));
  frameButton(p, wid::kRepair, u.Repair, ctl.T("updates.repair"), buttonFont, ctl.CanRepair());
  p.Text(ctl.T(ctl.UpdateEnabled() ? "updates.hint" : "err.no_channel"), u.Hint, {13, ui::Weight::Regular},
         colTextSoft, text::kLeftTopWrap);

  // The launcher's own box.
  const ui::Rect& s = u.Self;
  framedBox(p, s);
  boxTitle(p, s, "self.title");
  p.Text(ctl.T("settings.version", ctl.Version()), {s.X + 20, s.Y + 54, s.W - 40, 20}, valueFont, colText,
         text::kLeftMiddle);
  std::string message;
  ui::Color color = colTextSoft;
  if (!ctl.SelfUpdateEnabled()) {
    message = ctl.T("self.disabled");
  } else if (!ctl.Self.Msg.empty()) {
    message = ctl.T(ctl.Self.Msg);
    if (ctl.Self.Msg.starts_with("self.failed")) color = colDanger;
  }
  // Too old for the feed's minimum wins over whatever the last run said.
  if (ctl.LauncherOutdated()) {
    message = ctl.T("self.outdated");
    color = colDanger;
  }
  if (!message.empty())
    p.Text(message, {s.X + 20, s.Y + 78, s.W - 40, 40}, {13, ui::Weight::Regular}, color, text::kLeftTopWrap);
  const bool selfEnabled = ctl.SelfUpdateEnabled() && !ctl.Self.Running && !ctl.Self.Ready;
  frameButton(p, wid::kCheckLauncher, u.SelfCheck, ctl.T("self.check"), buttonFont, selfEnabled);
}

}  // namespace app
