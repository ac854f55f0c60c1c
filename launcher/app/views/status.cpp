// The status line and the progress bar, on the home page and at the bottom of the inner
// pages. The window paints them every frame over its cached picture while the bar moves,
// so each call paints its whole region from the current state and keeps nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"

#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

constexpr std::string_view kStatusSep = "  \u00b7  ";
constexpr ui::Font kStatusFont{12.5, ui::Weight::Regular};
constexpr double kHomeBarGap = 28;  // the play button's room in the middle of the home bar
constexpr double kPlatePad = 16;    // the home plate's room on each side of its text

}  // namespace

std::string view::statusStage() const {
  if (ctl.Phase == PhaseReady && ctl.StageKey == "stage.ready" && !ctl.Status.Remote.empty())
    return ctl.T("stage.ready_version", ctl.Status.Remote);
  return ctl.StageText();
}

bool view::statusHasProgress() const {
  return ctl.Phase == PhaseChecking || ctl.Phase == PhaseUpdating || ctl.Phase == PhaseRepairing;
}

std::string view::statusText() const {
  if (statusHasProgress()) return joinStatus(statusStage(), {ctl.PercentText(), ctl.DetailText()});
  return statusStage();
}

std::string view::statusLine(ui::Painter& p, double width) const {
  std::string text = statusText();
  if (text.empty() || !statusHasProgress() || p.Measure(text, kStatusFont).W <= width) return text;
  // The detail's parts go first to last (sizes, then speed), so the time left stays longest.
  const std::vector<std::string> parts = base::Split(ctl.DetailText(), kStatusSep);
  const std::string head = joinStatus(statusStage(), {ctl.PercentText()});
  for (size_t drop = 1; drop <= parts.size(); ++drop) {
    text = head;
    for (size_t i = drop; i < parts.size(); ++i) text = joinStatus(std::move(text), {parts[i]});
    if (p.Measure(text, kStatusFont).W <= width) break;
  }
  return text;
}

std::string view::joinStatus(std::string stage, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    stage += kStatusSep;
    stage += part;
  }
  return stage;
}

bool view::barVisible() const {
  switch (ctl.Phase) {
    case PhaseChecking:
    case PhaseUpdating:
    case PhaseRepairing:
    case PhaseNeedUpdate:
    case PhaseLaunching:
      return true;
    default:
      return ctl.PlayWaiting();
  }
}

void view::paintHomeStatus(ui::Painter& p) {
  if (barVisible()) progressBar(p, lay.ProgressBar, kHomeBarGap);
  // The text stays inside the plate's rounded ends, even on the widest plate.
  const ui::Rect line = lay.StatusLine, inPlate{line.X + kPlatePad, line.Y, line.W - 2 * kPlatePad, line.H};
  const std::string text = statusLine(p, inPlate.W);
  if (text.empty()) return;
  const double w = std::min(p.Measure(text, kStatusFont).W + 2 * kPlatePad, line.W), h = line.H + 8;
  const ui::Rect plate{line.CX() - w / 2, line.Y - 4, w, h};
  p.FillRound(plate, h / 2, ui::Color{0xC8030E14});
  p.StrokeRound(plate, h / 2, colTeal.A(0.25), 1);
  p.Text(text, inPlate.Offset(0, 1.2), kStatusFont, ui::Color{0xA0000000}, text::kCentred);
  p.Text(text, inPlate, kStatusFont, colTextSub, text::kCentred);
}

void view::paintPageStatus(ui::Painter& p) {
  const std::string text = statusLine(p, lay.PageStatus.W);
  if (!text.empty()) p.Text(text, lay.PageStatus, kStatusFont, colTextSub, text::kLeftMiddle);
  if (barVisible()) progressBar(p, lay.PageBar, 0);
}

void view::progressBar(ui::Painter& p, const ui::Rect& r, double gap) {
  const double rad = r.H / 2;
  const ui::Color border = colLine.A(0.9);
  if (gap > 0) {
    // One continuous bar, fill and sweep included, seen through two bordered windows.
    const double half = r.W / 2 - gap / 2;
    for (const ui::Rect& window : {ui::Rect{r.X, r.Y, half, r.H}, ui::Rect{r.X + r.W / 2 + gap / 2, r.Y, half, r.H}}) {
      p.ClipRect(window.Inset(-2));
      progressBar(p, r, 0);
      p.ResetClip();
      p.StrokeRound(window.Inset(-1), rad + 1, border, 1);
    }
    return;
  }
  p.FillRound(r.Inset(-1), rad + 1, colBarTrack);
  p.StrokeRound(r.Inset(-1), rad + 1, border, 1);
  const Controller::Bar bar = ctl.BarState();
  if (bar.determinate) {
    // A sliver is not drawn; a visible fill keeps its round ends.
    const double fw = r.W * barShown;
    if (fw <= 0.5) return;
    const ui::Rect fill{r.X, r.Y, std::max(fw, r.H), r.H};
    glow(p, fill, rad, colGoldGlow, 0.25);
    p.FillRoundGradient(fill, rad, colBarStart, colBarEnd, false);
    if (bar.active) p.Shine(fill, rad, shine, 120);
  } else if (bar.active) {
    // The sweep enters at the left edge and leaves at the right within one shine period.
    const double sw = r.W / 4, x = r.X - sw + (r.W + sw) * shine;
    p.ClipRound(r, rad);
    p.FillRoundGradient({x, r.Y, sw / 2, r.H}, 0, colTeal.A(0), colTealLight, false);
    p.FillRoundGradient({x + sw / 2, r.Y, sw / 2, r.H}, 0, colTealLight, colTeal.A(0), false);
    p.ResetClip();
  }
}

}  // namespace app
