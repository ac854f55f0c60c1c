/*
 * Runs paintUI on a recording painter and checks which regions a repaint reaches, in what order
 * they draw and which hits survive. A test puts the page, dialog or layers of the view in place,
 * then Repaint sets the paint rect, empties the recorder and makes one pass. The view's hits are
 * not cleared there, because they carry over from pass to pass and that is what several tests look
 * at. Evidence comes from two sides: marker hits, which vanish when their group is begun again,
 * and the recorded calls, whose index is the drawing order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::RecordingPainter;
using testing_support::ViewTest;
using Op = RecordingPainter::Op;

// The vignette, the veil, the border and the dialog's dimming all cover this same rectangle, so
// the tests tell them apart by operation and colour.
constexpr ui::Rect kWindow{0, 0, 1280, 720};
// Hits no painter registers: one per group, id 900 + group.
constexpr int kMarker = 900;

// Inside the control box, clear of the page frame's margin (the frame begins 10 units
// below the box, nearer than the 14 of the margin).
ui::Rect CtrlOnly(const ui::MainLayout& lay) { return lay.Ctrl.Inset(5); }

// Adds the marker hits and the search through recorded calls to the view fixture. Markers have to
// be planted before the pass they are to judge.
class PassesTest : public ViewTest {
 protected:
  // One marker hit in every group, as if each region had been painted with it.
  void AddMarkers() {
    for (int g = 1; g <= 7; ++g) v.hits.push_back(hit{kMarker + g, {0, 0, 1, 1}, g});
  }
  // The groups whose marker a pass dropped.
  std::set<int> RebuiltGroups() const {
    // Starts from all seven groups and strikes out those whose marker is still there: 904 left in
    // group 4 means group 4 was not begun again. Hits the painters registered themselves have
    // other ids and do not count.
    std::set<int> out{1, 2, 3, 4, 5, 6, 7};
    for (const hit& h : v.hits) {
      if (h.id == kMarker + h.group) out.erase(h.group);
    }
    return out;
  }
  void Repaint(const ui::Rect& r, bool dyn = false) {
    v.paintRect = r;
    p.Clear();
    v.paintUI(p, dyn);
  }
  // The index of the first call of this kind, rectangle and colour; -1 when none.
  int IndexOf(Op op, const ui::Rect& r, ui::Color c) const {
    const auto& calls = p.Calls();
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].op == op && calls[i].r == r && calls[i].color() == c) return static_cast<int>(i);
    }
    return -1;
  }
};

// The margin widens the region, and the overlap must have area: a paint 13.5 to the right shares a
// strip 0.5 wide, one at 14 only an edge. The case above starts 24 up because the paint itself is
// 10 high. A rect without width stands for the full repaint and touches every region.
TEST_F(PassesTest, RegionTestHasAFourteenUnitMargin) {
  const ui::Rect ctrl = v.lay.Ctrl;
  struct Case {
    const char* name;
    ui::Rect paint;
    bool want;
  } cases[] = {
      {"full repaint", {}, true},
      {"inside", ctrl.Inset(5), true},
      {"13.5 to the right: inside the margin", {ctrl.Right() + 13.5, ctrl.Y, 10, 10}, true},
      {"14 to the right: edges touch, no area", {ctrl.Right() + 14, ctrl.Y, 10, 10}, false},
      {"14 above", {ctrl.X, ctrl.Y - 24, 10, 10}, false},
      {"far away", {0, 400, 50, 50}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.paintRect = c.paint;
    EXPECT_EQ(v.touches(ctrl), c.want);
  }
}

TEST_F(PassesTest, EachRegionRebuildsItsGroupOnlyWhenTouched) {
  // The notice (2), dialog (5) and drop list (6) rebuild on every pass.
  struct Case {
    const char* name;
    ui::Page page;
    ui::Rect paint;
    std::set<int> rebuilt;
  } cases[] = {
      {"full repaint", ui::Page::Home, {}, {1, 2, 3, 4, 5, 6, 7}},
      {"the control box only", ui::Page::Home, CtrlOnly(v.lay), {2, 5, 6}},
      {"the whole control box: the page frame's margin reaches it", ui::Page::Home, v.lay.Ctrl, {1, 2, 3, 5, 6}},
      {"the control box on an inner page", ui::Page::News, CtrlOnly(v.lay), {2, 5, 6}},
      {"one navigation entry", ui::Page::Home, v.lay.Nav[3], {2, 4, 5, 6}},
      {"a social button", ui::Page::Settings, v.lay.Social[1], {2, 4, 5, 6}},
      {"the play box", ui::Page::Home, v.lay.PlayBox, {1, 2, 3, 5, 6}},
      // The page's margin reaches 2 units into the strip.
      {"a status tile", ui::Page::Updates, v.lay.Tiles[0], {1, 2, 3, 5, 6, 7}},
  };
  // CtrlOnly stops 5 units short of the box's bottom, so it is 15 from the page frame and groups 1
  // and 3 keep their markers; the whole box is only 10 away and they are rebuilt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.page = c.page;
    v.hits.clear();
    AddMarkers();
    Repaint(c.paint);
    EXPECT_EQ(RebuiltGroups(), c.rebuilt);
  }
}

TEST_F(PassesTest, ControlBoxRepaintKeepsTheHitsOfTheOtherRegions) {
  Repaint({});
  std::vector<hit> kept;
  for (const hit& h : v.hits) {
    if (h.group == grp::kNewsRows || h.group == grp::kPage || h.group == grp::kNav || h.group == grp::kStrip) {
      kept.push_back(h);
    }
  }
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(kept.empty());
  Repaint(CtrlOnly(v.lay));
  for (const hit& h : kept) {
    SCOPED_TRACE(h.id);
    // Asked through hitIn at the hit's centre, so a kept hit must not only be in the list but also
    // still be the one found there within its group.
    EXPECT_EQ(v.hitIn(h.group, h.r.CX(), h.r.CY()), h.id);
  }
  EXPECT_FALSE(p.Inside(v.lay.Ctrl).empty());
  EXPECT_TRUE(p.Inside(v.lay.NavPanel).empty()) << "the navigation was not repainted";
}

TEST_F(PassesTest, MainButtonOnInnerPagesAlwaysOnHomeWithItsRegions) {
  struct Case {
    const char* name;
    ui::Page page;
    ui::Rect paint;
    bool painted;
  } cases[] = {
      {"inner page, full", ui::Page::Files, {}, true},
      {"inner page, the control box only", ui::Page::Files, CtrlOnly(v.lay), true},
      {"inner page, a navigation entry", ui::Page::Guide, v.lay.Nav[0], true},
      {"home, full", ui::Page::Home, {}, true},
      {"home, the control box only", ui::Page::Home, CtrlOnly(v.lay), false},
      {"home, the status line", ui::Page::Home, v.lay.StatusLine, true},
      {"home, the play box", ui::Page::Home, v.lay.PlayBox, true},
  };
  // The controller's state stays the same through the cases, so one label serves them all, and
  // finding it among the drawn texts means that the button was painted. Inner pages must show it
  // even for a repaint far from the button; home leaves it out when neither the play box nor the
  // status line is touched.
  const std::string label = ctl->T(ctl->ButtonKey());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.page = c.page;
    Repaint(c.paint);
    const auto texts = p.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), label) > 0, c.painted) << ::testing::PrintToString(texts);
  }
}

TEST_F(PassesTest, BorderThenDialogThenDropListLast) {
  v.page = ui::Page::Settings;
  SetDisplay(Monitor1080(), "window");
  v.openDrop(kResDrop);
  ASSERT_EQ(v.dropOpen, kResDrop);
  v.modalOpen = true;
  v.modalAnim.Value = 1;
  Repaint({});
  const int border = IndexOf(Op::StrokeRound, kWindow, colLine);
  const int dim = IndexOf(Op::FillRect, kWindow, ui::Color{0xB901080C});
  ASSERT_GE(border, 0);
  // Nothing may draw between the two, so the dimming also covers the window's border. With the
  // dialog fully open its alpha is 0xB9.
  EXPECT_EQ(dim, border + 1);
  // The pass ends with exactly what the drop list paints.
  RecordingPainter drop;
  // Painted once more on a recorder of its own, which gives the number and order of calls to
  // expect at the tail of the pass.
  v.paintDrop(drop);
  const auto& all = p.Calls();
  ASSERT_GT(drop.Calls().size(), 0u);
  ASSERT_GT(all.size(), drop.Calls().size());
  const size_t first = all.size() - drop.Calls().size();
  // The drop list has to begin after the dimming, or an open list would lie under the dialog.
  ASSERT_GT(first, static_cast<size_t>(dim));
  for (size_t i = 0; i < drop.Calls().size(); ++i) {
    EXPECT_EQ(all[first + i].op, drop.Calls()[i].op) << i;
    EXPECT_EQ(all[first + i].r, drop.Calls()[i].r) << i;
  }
}

TEST_F(PassesTest, DialogPaintedWhileItsEasedValueIsAboveZeroItsHitsOnlyThen) {
  struct Case {
    const char* name;
    bool open;
    double value;
    int dimAlpha;  // -1: not painted
    bool hits;
  } cases[] = {
      {"open", true, 1, 185, true},
      // Closing, its hits stay with its paint (hitTest looks at them only while open).
      {"closing, eased 0.657", false, 0.3, 121, true},
      {"closing, nearly shut: the dimming alone", false, 0.001, 0, false},
      {"shut", false, 0, -1, false},
  };
  // The dimming's alpha is 185 times the eased value, cut to a whole number: 0.3 eases to 1 -
  // 0.7^3 = 0.657 and gives 121, while 0.001 eases to about 0.003 and gives 0. The small repaint
  // at the control box shows that the dialog does not depend on the paint rect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.hits.clear();
    AddMarkers();
    v.modalOpen = c.open;
    v.modalAnim.Value = c.value;
    Repaint(v.lay.Ctrl);
    const auto fills = p.Of(Op::FillRect);
    int alpha = -1;
    for (const auto* f : fills) {
      // Compares only the RGB part so that the alpha can be read back. A fill with alpha 0 is
      // still recorded, which keeps "painted but invisible" (0) apart from "not painted" (-1).
      if (f->r == kWindow && (f->color().ARGB & 0xFFFFFF) == 0x01080C) alpha = f->color().Alpha();
    }
    EXPECT_EQ(alpha, c.dimAlpha);
    EXPECT_TRUE(RebuiltGroups().contains(grp::kModal)) << "dropped at the start of every pass";
    // The marker of this group is gone by now, so a hit found here was registered by the dialog's
    // own paint in this pass.
    const bool anyModal = std::any_of(v.hits.begin(), v.hits.end(), [](const hit& h) { return h.group == grp::kModal; });
    EXPECT_EQ(anyModal, c.hits);
  }
}

TEST_F(PassesTest, FullRepaintAfterAPageChangeLeavesNoHitOfTheOldPage) {
  v.page = ui::Page::Settings;
  Repaint({});
  // What the settings page registered, whatever its painter; plus a news row left over.
  v.hits.push_back(hit{wid::kResField, v.lay.Settings.Res, grp::kPage});
  // Home registers no news rows, so this one goes only because the pass begins that group whenever
  // the content is repainted, whichever page is shown.
  v.hits.push_back(hit{wid::kNewsCardFirst, v.lay.News.List, grp::kNewsRows});
  v.page = ui::Page::Home;
  Repaint({});
  for (const hit& h : v.hits) {
    SCOPED_TRACE(h.id);
    EXPECT_NE(h.group, grp::kNewsRows);
    if (h.group == grp::kPage) {
      EXPECT_THAT(h.id, ::testing::AnyOf(wid::kCardNews, wid::kCardShop, wid::kCardGuide));
    }
  }
}

TEST_F(PassesTest, VignetteFirstAndTheVeilOnInnerPages) {
  int bitmap = 0;
  // The address of a plain int is enough for a handle: the pass only has to see that a picture is
  // present, and the recorder keeps the call without drawing pixels.
  const ui::ImageRef vignette{1280, 720, reinterpret_cast<ui::ImageHandle*>(&bitmap)};
  struct Case {
    const char* name;
    ui::Page page;
    bool vignette;
  } cases[] = {
      {"home with a vignette", ui::Page::Home, true},
      {"inner page with a vignette", ui::Page::Shop, true},
      {"inner page without", ui::Page::News, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.page = c.page;
    v.layers[1] = c.vignette ? vignette : ui::ImageRef{};
    Repaint(v.lay.Ctrl);
    ASSERT_FALSE(p.Calls().empty());
    const int veil = IndexOf(Op::FillRect, kWindow, ui::Color{0x5C020A0F});
    if (c.vignette) {
      EXPECT_EQ(p.Calls()[0].op, Op::CopyImage);
      EXPECT_EQ(p.Calls()[0].r, kWindow);
    } else {
      EXPECT_TRUE(p.Of(Op::CopyImage).empty());
    }
    // The veil comes directly after the vignette, at index 1, or opens the pass at index 0 when
    // there is no vignette. Home has none, hence -1.
    EXPECT_EQ(veil, c.page == ui::Page::Home ? -1 : (c.vignette ? 1 : 0));
  }
}

// The vignette leaves out only what a card's opaque picture then covers whole: each hole lies
// inside the picture's rounded clip (clear of its corners), and nothing the pass draws
// between the vignette and that picture comes within a unit of the hole (a band's middle
// holds it with that much to spare). Cards without an opaque picture, and inner pages, get
// the vignette everywhere. Whole paints and a card's repaint alike.
TEST_F(PassesTest, TheVignetteLeavesOutOnlyWhatAnOpaquePictureCoversFirst) {
  int bitmaps[5] = {};
  const ui::ImageRef vignette{1280, 720, reinterpret_cast<ui::ImageHandle*>(&bitmaps[1])};
  auto picture = [&](int i, bool opaque) {
    ui::ImageRef ref{300, 120, reinterpret_cast<ui::ImageHandle*>(&bitmaps[i])};
    ref.Opaque = opaque;
    return ref;
  };
  // The number of holes follows from the page, the opaque pictures and whether the content is
  // touched, not from which card is. A repaint of the news card alone therefore still leaves three
  // holes, and the same pass has to fill all three.
  struct Case {
    const char* name;
    ui::Page page;
    bool newsOpaque;
    ui::Rect paint;
    size_t holes;
  } cases[] = {
      {"home, whole", ui::Page::Home, true, {}, 3},
      {"home, the news card", ui::Page::Home, true, v.lay.CardNews.Inset(-14), 3},
      {"home, a translucent news picture", ui::Page::Home, false, {}, 2},
      {"home, the control box", ui::Page::Home, true, CtrlOnly(v.lay), 0},
      {"inner page", ui::Page::Shop, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.page = c.page;
    v.layers[1] = vignette;
    v.layers[2] = picture(2, c.newsOpaque);
    v.layers[3] = picture(3, true);
    v.layers[4] = picture(4, true);
    v.anims[wid::kCardNews] = ui::Anim{.Value = 1, .Target = 1};  // hovered: its glow shows
    Repaint(c.paint);
    const auto& calls = p.Calls();
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ(calls[0].op, Op::CopyImage);
    ASSERT_EQ(calls[0].covered.size(), c.holes);
    for (const ui::Rect& hole : calls[0].covered) {
      SCOPED_TRACE(::testing::Message() << "hole at " << hole.X << ", " << hole.Y);
      const ui::Rect near = hole.Inset(-1);
      auto holds = [](const ui::Rect& outer, const ui::Rect& in) {
        return in.X >= outer.X && in.Y >= outer.Y && in.Right() <= outer.Right() && in.Bottom() <= outer.Bottom();
      };
      // Walks from the call after the vignette to the first opaque picture that holds the whole
      // hole. Measuring and clipping put down no pixels and are passed over, as is a ring whose
      // open middle holds the hole grown by one unit; whatever else comes first must stay clear of
      // that grown hole.
      size_t i = 1;
      for (; i < calls.size(); ++i) {
        const RecordingPainter::Call& call = calls[i];
        if (call.op == Op::DrawImage && call.image.Opaque && holds(call.r, hole)) break;
        if (call.op == Op::Measure || call.op == Op::ResetClip || call.op == Op::ClipRect ||
            call.op == Op::ClipRound) {
          continue;
        }
        if (call.op == Op::FillRoundRing && holds(call.hole, near)) continue;
        EXPECT_FALSE(call.r.Intersects(near)) << "call " << i << " draws near the hole first";
      }
      ASSERT_LT(i, calls.size()) << "no opaque picture covers the hole";
      // The reverse iterator starts at call i - 1, so this finds the last rounded clip set before
      // the picture. Taking the radius off every side of it leaves a rectangle that no rounded
      // corner reaches, and the hole must fit inside that.
      const auto clip = std::find_if(calls.rend() - static_cast<std::ptrdiff_t>(i), calls.rend(),
                                     [](const RecordingPainter::Call& call) { return call.op == Op::ClipRound; });
      ASSERT_NE(clip, calls.rend());
      EXPECT_TRUE(holds(clip->r.Inset(clip->radius), hole)) << "the picture's rounded corners lie outside the hole";
    }
  }
}

// The dynamic part is painted alone first, and its call count must be exactly what asking for it
// adds to a full pass, on home and on an inner page. The phase and stage are set so that there is
// something to draw; otherwise the sums would agree at zero.
TEST_F(PassesTest, DynamicPartOnlyWhenAsked) {
  SetPhase(PhaseUpdating);  // the status line and bar show
  ControllerTestAccess::SetStage(*ctl, "stage.updating");
  for (ui::Page page : {ui::Page::Home, ui::Page::Updates}) {
    SCOPED_TRACE(static_cast<int>(page));
    v.page = page;
    RecordingPainter dynamic;
    v.paintDynamic(dynamic);
    ASSERT_FALSE(dynamic.Calls().empty());
    Repaint({}, false);
    const size_t without = p.Calls().size();
    Repaint({}, true);
    EXPECT_EQ(p.Calls().size(), without + dynamic.Calls().size());
  }
}

}  // namespace
}  // namespace app
