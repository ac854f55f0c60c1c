/*
 * Paints the notice banner into a recording painter and checks its look, its message width and
 * which click area wins. Show puts a banner straight into the controller, Paint clears the
 * recording and repaints, and the tests then read the draw calls or the view's hits. State stays
 * between paints, so several tests paint twice to see what a changed banner, dialog or hover
 * leaves behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::RecordingPainter;
using testing_support::ViewTest;
using Op = RecordingPainter::Op;

class NoticeTest : public ViewTest {
 protected:
  // The action comes as a plain number so that a test can also pass one that matches no known
  // action.
  void Show(BannerKind kind, std::string key, int action) {
    ControllerTestAccess::SetBanner(*ctl, {.Kind = kind, .Key = std::move(key), .Action = BannerAction(action)});
  }
  // Needs no beginHits, since paintNotice empties its own group before anything else.
  void Paint() {
    p.Clear();
    v.paintNotice(p);
  }
  const ui::Rect R = v.lay.Notice;  // {262, 12, 830, 40}
};

// Without a link the message gets 830 - 44 - 40 = 746. A link takes its text width plus 8, and a
// gap of 16: for "Retry" that is 43 + 16, which leaves 687.
TEST_F(NoticeTest, LinkByActionAndTheMessageWidthLeftForIt) {
  // The recording painter measures 0.5 x size per letter: "Retry" at 14 is 35 wide.
  struct Case {
    int action;
    const char* link;  // none: no link
    double messageW;
  } cases[] = {
      {ActionNone, nullptr, 830 - 84},
      {7, nullptr, 830 - 84},  // no such action
      {ActionRetryCheck, "Retry", 830 - 84 - 16 - 43},
      {ActionRetryUpdate, "Retry", 830 - 84 - 16 - 43},
      {ActionChooseFolder, "Choose folder", 830 - 84 - 16 - (91 + 8)},
      {ActionOpenURL, "Download", 830 - 84 - 16 - (56 + 8)},
      {ActionSettings, "Settings", 830 - 84 - 16 - (56 + 8)},
      {ActionConfirmUpdate, "Update", 830 - 84 - 16 - (42 + 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Show(BannerError, "err.network", c.action);
    Paint();
    const auto* message = p.TextCall(ctl->T("err.network"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->r, (ui::Rect{R.X + 44, R.Y, c.messageW, R.H}));
    EXPECT_EQ(message->color(), colText);
    std::vector<int> ids;
    for (const hit& h : v.hits) ids.push_back(h.id);
    if (c.link == nullptr) {
      EXPECT_THAT(ids, testing::ElementsAre(wid::kNoticeBody, wid::kNoticeClose));
      continue;
    }
    // The body first, so that the link and the close box, tested newest first, win.
    EXPECT_THAT(ids, testing::ElementsAre(wid::kNoticeBody, wid::kNoticeAction, wid::kNoticeClose));
    const auto* link = p.TextCall(c.link);
    ASSERT_NE(link, nullptr);
    // 7 is half of the link's font size 14. size() counts bytes, so this holds for labels of plain
    // ASCII letters.
    const double tw = 7.0 * std::string_view(c.link).size();
    const ui::Rect a{R.Right() - 40 - tw - 8, R.Y, tw + 8, R.H};
    EXPECT_EQ(link->r, a);
    // Index 1 is the link because the body is inserted at the front after the others were added.
    EXPECT_EQ(v.hits[1].r, a);
    const auto underline = p.Of(Op::FillRect);
    ASSERT_EQ(underline.size(), 1u);
    EXPECT_EQ(underline[0]->r, (ui::Rect{a.X + 4, R.CY() + 10, tw, 1}));
    // At rest the underline has half the link's opacity; hovering raises it to full.
    EXPECT_EQ(underline[0]->color(), colGold.A(0.5));
  }
}

TEST_F(NoticeTest, ClicksOnTheBannerNeverFallThrough) {
  Show(BannerError, "err.network", ActionRetryCheck);
  // A page widget under the banner.
  v.beginHits(grp::kPage);
  // Covers the whole banner, so wherever the banner fails to claim a click this id would come
  // back.
  v.addHit(wid::kCheckNow, R);
  Paint();
  EXPECT_EQ(v.hitTest(R.X + 100, R.CY()), wid::kNoticeBody);
  // With the right edge at 1092, this is x = 1070, the centre of the close box; the next point,
  // 1032, falls in the link's 1009 to 1052.
  EXPECT_EQ(v.hitTest(R.Right() - 22, R.CY()), wid::kNoticeClose);
  EXPECT_EQ(v.hitTest(R.Right() - 60, R.CY()), wid::kNoticeAction);
  EXPECT_EQ(v.hitTest(R.X + 100, R.Bottom() + 1), wid::kNone);

  // Repainted without the banner: its hits go, the page widget shows through again.
  ctl->DismissBanner();
  // The hits go with this repaint, not with the dismissal: paintNotice empties the group before it
  // returns early for want of a banner.
  Paint();
  EXPECT_TRUE(p.Calls().empty());
  EXPECT_EQ(v.hitTest(R.X + 100, R.CY()), wid::kCheckNow);
}

TEST_F(NoticeTest, NothingWhileTheDialogIsOpen) {
  Show(BannerError, "err.network", ActionRetryCheck);
  // This first paint registers the banner's hits, so that the second one has something to remove.
  Paint();
  v.modalOpen = true;
  Paint();
  EXPECT_TRUE(p.Calls().empty());
  for (const hit& h : v.hits) EXPECT_NE(h.group, grp::kNotice) << h.id;
}

// Letters measure half the font size: 106 · 7 = 742 just fits at 14, and 110 letters need two
// steps down. 400 letters are still 2300 wide at 11.5, where the shrinking stops.
TEST_F(NoticeTest, LongMessagesShrinkInHalvesTo11AndAHalf) {
  // Without a link the message may be 746 - 4 = 742 wide; untranslated keys show as they are.
  struct Case {
    size_t letters;
    double want;
  } cases[] = {
      {106, 14},    // 742
      {110, 13},    // 13.5: 742.5, 13: 715
      {400, 11.5},  // then trimmed by the layout
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    const std::string key(c.letters, 'm');
    Show(BannerError, key, ActionNone);
    Paint();
    const auto* message = p.TextCall(key);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->font, (ui::Font{c.want, ui::Weight::Regular}));
    // With no link, only the fitting of the message measures text, so this shows that no size
    // under the minimum is even tried.
    for (const auto* m : p.Of(Op::Measure)) EXPECT_GE(m->font.Size, 11.5);
  }
}

TEST_F(NoticeTest, AccentAndIconByKind) {
  struct Case {
    BannerKind kind;
    ui::Color accent;
    const char* icon;
  } cases[] = {{BannerInfo, colInfo, "i"}, {BannerError, colDanger, "!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    Show(c.kind, "err.network", ActionNone);
    Paint();
    const auto panel = p.Of(Op::FillRound);
    // In paint order: the shadow, the dark base and the accent tint. The tint must come after the
    // base, which is nearly opaque.
    ASSERT_EQ(panel.size(), 3u);
    EXPECT_EQ(panel[0]->r, R.Offset(0, 3)) << "shadow";
    EXPECT_EQ(panel[2]->color(), alphaByte(c.accent.ARGB, 0x1E)) << "tint";
    EXPECT_EQ(p.Of(Op::StrokeRound)[0]->color(), alphaByte(c.accent.ARGB, 0xC8));
    const auto disc = p.Of(Op::FillCircle);
    ASSERT_EQ(disc.size(), 1u);
    EXPECT_EQ(disc[0]->color(), c.accent);
    const auto* icon = p.TextCall(c.icon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->color(), colWhite);
  }
}

TEST_F(NoticeTest, CloseBoxLightsOnHover) {
  Show(BannerInfo, "err.network", ActionNone);
  Paint();
  // Points into the first paint's record, so it is read before the repaint below.
  const auto rest = p.Of(Op::Line);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0]->color(), colMuted);
  EXPECT_EQ(p.Of(Op::FillRound).size(), 3u) << "no hover fill at rest";
  Hover(wid::kNoticeClose);
  Paint();
  EXPECT_EQ(p.Of(Op::Line)[0]->color(), colText);
  const auto fills = p.Of(Op::FillRound);
  // The hover fill is the fourth because the close box is painted after the panel's three layers.
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_EQ(fills[3]->r, (ui::Rect{R.Right() - 34, R.CY() - 12, 24, 24}));
  EXPECT_EQ(fills[3]->color(), alphaByte(0xFFFFFF, 22));
}

}  // namespace
}  // namespace app
