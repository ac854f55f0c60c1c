// The news page: the feed's state, the coming events and the scrolled column of news cards.
#include <algorithm>

#include "base/time.h"
#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

constexpr double kEventRowH = 52;     // one event: title, time and separator
constexpr double kEventsTop = 54;     // first event row below the box's top
constexpr double kEventsBottom = 8;   // room kept under the last row
constexpr double kDateW = 140;        // a card's date column
constexpr ui::Color kCardRest{0xB4030E14};
constexpr ui::Color kCardLit{0xD70C2C34};
constexpr ui::Color kScrollTrack{0x10FFFFFF};

Glyph eventGlyph(std::string_view kind) {
  if (kind == "boss") return glyphKraken;
  if (kind == "siege" || kind == "battle") return glyphSwords;
  return glyphCalendar;
}

}  // namespace

void view::boxTitle(ui::Painter& p, const ui::Rect& r, std::string_view key) {
  p.Text(ctl.T(key), {r.X + 20, r.Y + 12, r.W - 40, 26}, {18, ui::Weight::Heading}, colGold, text::kLeftMiddle);
  hairline(p, r.X + 16, r.Right() - 16, r.Y + 44, colBronze);
}

void view::paintNewsPage(ui::Painter& p) {
  pageTitle(p, "nav.news");

  // The feed's state in the title row: still loading, or showing the saved copy.
  std::string note;
  if (ctl.InfoLoading && !ctl.Info) {
    note = ctl.T("news.loading");
  } else if (ctl.InfoCached && !ctl.InfoLoading) {
    note = ctl.InfoCachedAt == base::WallTime{} ? ctl.T("news.cached")
                                                : ctl.T("news.cached_at", base::FormatDayMonthTime(ctl.InfoCachedAt));
  }
  if (!note.empty()) p.Text(note, lay.PageTitle, {12, ui::Weight::Regular}, colMuted, text::kRightMiddle);

  paintEvents(p, lay.News.Events);

  const ui::Rect list = newsListRect();
  const std::vector<NewsItem>& news = ctl.News();
  const int n = static_cast<int>(news.size());
  if (n == 0) {
    const ui::Rect card{list.X, list.Y, list.W, ui::kNewsCardH};
    framedBox(p, card);
    const std::string_view key = ctl.InfoLoading ? "news.loading" : ctl.InfoFailed ? "news.offline" : "news.empty";
    p.Text(ctl.T(key), card.InsetXY(24, 0), {14, ui::Weight::Regular}, colMuted, text::kCentredWrap);
    return;
  }

  // A shorter feed than before pulls the offsets back before anything is placed.
  const double max = ui::NewsMaxScroll(list, n);
  scrollTarget = ui::ClampScroll(scrollTarget, max);
  scroll = ui::ClampScroll(scroll, max);

  curGroup = grp::kNewsRows;
  // Room for the cards' glows beside the list and their borders above and below it.
  p.ClipRect({list.X - 8, list.Y - 2, list.W + 16, list.H + 4});
  const std::vector<ui::Rect> cards = ui::NewsCards(list, n, scroll);
  const ui::Font dateFont{12, ui::Weight::Regular};
  for (int i = 0; i < n; ++i) {
    const ui::Rect& c = cards[i];
    if (!c.Intersects(list)) continue;
    const NewsItem& item = news[i];
    const int id = wid::kNewsCardFirst + i;
    const double h = hv(id);
    glow(p, c, 6, colTeal, 0.5 * h);
    p.FillRound(c, 6, ui::Mix(kCardRest, kCardLit, h));
    p.StrokeRound(c, 6, ui::Mix(colEdge, colGoldDim, h), 1);
    cornerBrackets(p, c, 10, ui::Mix(colGoldDim.A(0.6), colGoldBright, h), 1.2);
    p.Text(item.Title, {c.X + 22, c.Y + 14, c.W - 44 - kDateW, 26}, {16, ui::Weight::Semibold},
           ui::Mix(colText, colGoldPale, h), text::kLeftMiddle);
    p.Text(FormatDate(ctl.Lang, item.Date), {c.Right() - 22 - kDateW, c.Y + 14, kDateW, 26}, dateFont, colGoldDim,
           text::kRightMiddle);
    // Two lines fit the box; the text layout cuts the rest with an ellipsis.
    p.Text(item.Summary, {c.X + 22, c.Y + 46, c.W - 44, 40}, {13, ui::Weight::Regular}, colTextSub.A(0.85),
           text::kLeftTopWrap);
    if (!item.URL.empty()) {
      // Only the visible part of a card takes clicks.
      const double top = std::max(c.Y, list.Y), bottom = std::min(c.Bottom(), list.Bottom());
      if (bottom > top) addHit(id, {c.X, top, c.W, bottom - top});
    }
  }
  p.ResetClip();
  curGroup = grp::kPage;

  if (max > 0) {
    const ui::Rect track{list.Right() + 8, list.Y + 4, 4, list.H - 8};
    p.FillRound(track, 2, kScrollTrack);
    const double th = std::max(28.0, track.H * list.H / (max + list.H));
    p.FillRound({track.X, track.Y + (track.H - th) * scroll / max, 4, th}, 2, colGoldDim.A(0.8));
  }
}

void view::paintEvents(ui::Painter& p, const ui::Rect& r) {
  framedBox(p, r);
  boxTitle(p, r, "events.title");
  const std::vector<Event> events = ctl.Events();
  if (events.empty()) {
    const std::string_view key = ctl.InfoLoading && !ctl.Info ? "news.loading" : "events.empty";
    p.Text(ctl.T(key), {r.X + 20, r.Y + 56, r.W - 40, 60}, {13, ui::Weight::Regular}, colMuted, text::kLeftTopWrap);
    return;
  }
  const ui::Font titleFont{14, ui::Weight::Semibold};
  const ui::Font timeFont{13, ui::Weight::Regular};
  for (size_t k = 0; k < events.size(); ++k) {
    const double y = r.Y + kEventsTop + kEventRowH * static_cast<double>(k);
    if (y + kEventRowH > r.Bottom() - kEventsBottom) break;  // only whole rows
    const Event& e = events[k];
    eventGlyph(e.Kind)(p, r.X + 34, y + 22, colGoldSoft, colInk);
    p.Text(e.Title, {r.X + 58, y, r.W - 74, 22}, titleFont, colText, text::kLeftMiddle);
    p.Text(e.When, {r.X + 58, y + 21, r.W - 74, 18}, timeFont, colTealLight, text::kLeftMiddle);
    if (k + 1 < events.size()) hairline(p, r.X + 50, r.Right() - 16, y + 47, colLine);
  }
}

}  // namespace app
