// The settings page's display controls: segmented controls, the drop-down field, and the
// resolution list with its scroll bar, keyboard row and hits.
#include <algorithm>
#include <array>
#include <string>

#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

constexpr double kRowH = 28;      // a list row
constexpr int kMaxRows = 8;       // rows shown at most
constexpr double kListPad = 4;    // inside the list, and between the field and the list
constexpr ui::Font kSegmentFont{13, ui::Weight::Semibold};

// The display modes in segment order, with their label keys.
struct ModeEntry {
  std::string_view mode, key;
};
// The position here is also the segment's offset from the id base, so a new order changes which id
// a mode's click reports as well as where it is drawn.
constexpr std::array<ModeEntry, 4> kModes{{
    {kModeGame, "display.game"},
    {kModeWindow, "display.window"},
    {kModeBorderless, "display.borderless"},
    {kModeFullscreen, "display.fullscreen"},
}};

// Gives the position of res among the choices, the first one if it occurs twice, or -1 when it is
// absent.
int indexOf(const std::vector<Res>& choices, Res res) {
  auto it = std::find(choices.begin(), choices.end(), res);
  return it == choices.end() ? -1 : static_cast<int>(it - choices.begin());
}

}  // namespace

// Paints one segment per label and, when hits is set, registers each under base plus its index. A
// sel outside the labels leaves all segments unselected.
void view::segmented(ui::Painter& p, int base, const ui::Rect& r, std::span<const std::string> labels, int sel,
                     bool hits) {
  p.FillRound(r, 5, colField);
  p.StrokeRound(r, 5, colGoldDim.A(0.6), 1);
  const std::vector<ui::Rect> segments = ui::Segments(r, static_cast<int>(labels.size()));
  for (size_t i = 0; i < segments.size(); ++i) {
    const int id = base + static_cast<int>(i);
    const ui::Rect& seg = segments[i];
    // Every label at one size; one too long for its segment ends in an ellipsis.
    const ui::Rect& label = seg;
    if (static_cast<int>(i) == sel) {
      p.FillRoundStops(seg.Inset(3.5), 3, goldGrad, goldGradStops, true);
      p.Text(labels[i], label, kSegmentFont, colOnGold, text::kCentred);
    } else {
      // Hover fades the fill in and moves the label from muted to full text colour by the same
      // amount; at h = 0.875 the fill gets 0.7 of its alpha.
      const double h = hv(id);
      if (h > 0) p.FillRound(seg.Inset(3.5), 3, colHover.A(0.8 * h));
      p.Text(labels[i], label, kSegmentFont, ui::Mix(colMuted, colText, h), text::kCentred);
    }
    if (hits) addHit(id, seg);
  }
}

// Paints only: the id is used to look up the hover, and the caller registers the hit. A disabled
// field takes h = 0, so hovering it changes nothing.
void view::dropField(ui::Painter& p, int id, const ui::Rect& r, std::string_view label, bool enabled, bool open) {
  const double h = enabled ? hv(id) : 0;
  p.FillRound(r, 5, colField);
  // An open list counts as full hover, so the border stays bright wherever the pointer is.
  const ui::Color border =
      enabled ? ui::Mix(colGoldDim.A(0.6), colGoldBright, std::max(h, open ? 1.0 : 0.0)) : colEdge;
  p.StrokeRound(r, 5, border, 1.1);
  // The label starts 14 in and ends 34 short of the right edge, clear of the chevron, which
  // reaches 25 in from that edge.
  p.Text(label, {r.X + 14, r.Y, r.W - 48, r.H}, {13, ui::Weight::Semibold}, enabled ? colText : colMuted.A(0.8),
         text::kLeftMiddle);
  // The sign of dy turns the chevron: the middle point lies at y + 2.5 when closed, pointing down,
  // and at y - 2.5 when open, pointing up.
  const double x = r.Right() - 20, y = r.CY(), dy = open ? -2.5 : 2.5;
  const double pts[] = {x - 5, y - dy, x, y + dy, x + 5, y - dy};
  p.Polyline(pts, enabled ? ui::Mix(colGoldSoft, colGoldBright, h) : colMuted.A(0.6), 1.6);
}

// True only in the two modes that use a chosen size and with at least one choice. openDrop and
// stepRes both ask this first, so neither works on an empty list.
bool view::resEnabled() const {
  const std::string_view mode = ctl.DisplayMode();
  return (mode == kModeWindow || mode == kModeFullscreen) && !ctl.ResolutionChoices().empty();
}

void view::paintDisplayControls(ui::Painter& p, const ui::Rect& modeLabel, const ui::Rect& mode,
                                const ui::Rect& resLabel, const ui::Rect& res, int modeBase, int resId, int dropNo,
                                bool hits) {
  const ui::Font labelFont{13, ui::Weight::Regular};
  p.Text(ctl.T("display.mode"), modeLabel, labelFont, colMuted, text::kLeftMiddle);
  std::array<std::string, kModes.size()> labels;
  // A saved mode that matches no entry, such as an empty one, shows the first segment as selected.
  int sel = 0;
  const std::string_view saved = ctl.DisplayMode();
  for (size_t i = 0; i < kModes.size(); ++i) {
    labels[i] = ctl.T(kModes[i].key);
    if (kModes[i].mode == saved) sel = static_cast<int>(i);
  }
  segmented(p, modeBase, mode, labels, sel, hits);
  p.Text(ctl.T("display.res"), resLabel, labelFont, colMuted, text::kLeftMiddle);
  dropField(p, resId, res, ctl.ResLabel(ctl.CurrentRes()), resEnabled(), dropOpen == dropNo);
  // Also while greyed: a click on the field must not fall through to what lies behind.
  if (hits) addHit(resId, res);
}

// The argument is ignored: whatever the list's number, it hangs from the settings page's
// resolution field.
ui::Rect view::dropAnchor(int) const { return lay.Settings.Res; }

// The list's box and the number of rows it shows. Three choices give 2 * 4 + 28 * 3 = 92 high;
// twelve are capped at eight rows, 232 high.
view::DropGeometry view::dropList() const {
  const int v = std::min(static_cast<int>(ctl.ResolutionChoices().size()), kMaxRows);
  const ui::Rect a = dropAnchor(dropOpen);
  return {{a.X, a.Bottom() + kListPad, a.W, 2 * kListPad + kRowH * v}, v};
}

// Scrolls just far enough to show row, then limits the scroll to the choices there are. With 12
// choices and scroll 0, row 10 gives 10 - 8 + 1 = 3. A negative row does the limiting alone.
void view::clampDropScroll(int row) {
  const int n = static_cast<int>(ctl.ResolutionChoices().size());
  const int v = std::min(n, kMaxRows);
  if (row >= 0) {
    if (row < dropScroll) dropScroll = row;
    if (row >= dropScroll + v) dropScroll = row - v + 1;
  }
  dropScroll = std::max(0, std::min(dropScroll, n - v));
}

void view::paintDrop(ui::Painter& p) {
  // Runs before the early return, so painting a closed list removes the row hits left from when it
  // was open.
  beginHits(grp::kDrop);
  if (dropOpen == 0) return;
  const std::vector<Res> choices = ctl.ResolutionChoices();
  const int n = static_cast<int>(choices.size());
  const auto [L, v] = dropList();
  const Res cur = ctl.CurrentRes();
  p.FillRound(L.Offset(0, 4), 7, ui::Color{0x78000000});
  p.FillRoundGradient(L, 6, ui::Color{0xFC0A2830}, ui::Color{0xFC041016}, true);
  p.StrokeRound(L, 6, colGoldDim, 1.2);
  // With a scroll bar the rows give up 8 more and end 12 from the list's right edge, while the bar
  // starts 9 from it.
  const double w = L.W - 2 * kListPad - (v < n ? 8 : 0);
  const ui::Font font{13, ui::Weight::Semibold};
  for (int i = 0; i < v; ++i) {
    const int k = i + dropScroll;
    // The choices may have shrunk since the scroll was last limited, so the row index is checked
    // again before it is used.
    if (k >= n) break;
    const ui::Rect q{L.X + kListPad, L.Y + kListPad + kRowH * i, w, kRowH};
    // The id carries the index among all choices, not the visible row: at scroll 3 the top row
    // reports kResRowFirst + 3.
    const int id = wid::kResRowFirst + k;
    const double m = std::max(hv(id), k == dropKey ? 1.0 : 0.0);
    if (m > 0) p.FillRound(q, 4, colHover.A(0.8 * m));
    ui::Color c = ui::Mix(colText, colWhite, m);
    if (choices[k] == cur) {
      c = colGoldBright;
      const double x = q.Right() - 16, y = q.Y + 14;
      const double tick[] = {x - 5, y, x - 1.5, y + 3.5, x + 5, y - 3.5};
      p.Polyline(tick, colGoldBright, 1.6);
    }
    p.Text(ctl.ResLabel(choices[k]), {q.X + 12, q.Y, w - 40, kRowH}, font, c, text::kLeftMiddle);
    addHit(id, q);
  }
  if (v < n) {
    const double track = L.H - 12;
    p.FillRound({L.Right() - 9, L.Y + 6, 4, track}, 2, ui::Color{0x12FFFFFF});
    // The thumb's share of the track is the share of rows in view: 8 * 220 / 12 is about 146.7. It
    // is kept at 18 or more for long lists.
    const double t = std::max(18.0, v * track / n);
    // Maps scroll 0 to the top of the track and n - v to its bottom. The divisor is above zero
    // because this branch needs v < n.
    const double top = L.Y + 6 + dropScroll * (track - t) / (n - v);
    p.FillRound({L.Right() - 9, top, 4, t}, 2, colGoldDim.A(0.8));
  }
}

// Relies on the row hits of the last paintDrop. Any other point still gets a nonzero id, inside or
// outside, so an open list leaves no point unanswered.
int view::dropHit(double x, double y) const {
  if (int id = hitIn(grp::kDrop, x, y)) return id;
  return dropList().list.Contains(x, y) ? wid::kDropInside : wid::kDropOutside;
}

void view::openDrop(int n) {
  if (!resEnabled()) return;
  dropOpen = n;
  dropKey = resIndex();
  // The scroll starts at zero before the current row is brought into view, so the result does not
  // depend on where the list was last left.
  dropScroll = 0;
  clampDropScroll(dropKey);
}

void view::closeDrop() {
  dropOpen = 0;
  dropKey = -1;
}

int view::resIndex() const { return indexOf(ctl.ResolutionChoices(), ctl.CurrentRes()); }

// With no keyboard row yet, either direction lands on the first; after that the row stops at the
// ends without wrapping.
void view::dropMove(int step) {
  const int n = static_cast<int>(ctl.ResolutionChoices().size());
  if (n == 0) return;
  dropKey = dropKey < 0 ? 0 : std::clamp(dropKey + step, 0, n - 1);
  clampDropScroll(dropKey);
}

// An index outside the choices sets nothing but still closes the list.
void view::dropPick(int i) {
  const std::vector<Res> choices = ctl.ResolutionChoices();
  if (i >= 0 && i < static_cast<int>(choices.size())) act_.SetResolution(choices[i]);
  closeDrop();
}

void view::stepRes(int step) {
  if (!resEnabled()) return;
  const std::vector<Res> choices = ctl.ResolutionChoices();
  const int n = static_cast<int>(choices.size());
  // A current size not among the choices has index -1, which the clamp turns into the first row
  // for a step either way. The clamp needs n of at least 1, which resEnabled ensures.
  act_.SetResolution(choices[std::clamp(resIndex() + step, 0, n - 1)]);
}

}  // namespace app
