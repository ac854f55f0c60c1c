// The home page's pieces as GDI+ draws them, against reference pictures: the play button
// in its states, the notice banner, the info strip and the home bar; and the status
// line's cost per frame through the canvas.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "launcher/app/core/feed.h"
#include "launcher/app/ui/canvas.h"
#include "launcher/app/ui/fonts.h"
#include "launcher/app/ui/surface.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "launcher/app/win32/gdiplus.h"
#include "testing/matchers.h"
#include "testing/views/paint_golden_win.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::IsOk;
using testing_support::PaintMatchesGolden;

constexpr ui::Color kHomeBackdrop{0xFF0B1A20};

// A small solid picture standing in for prepared art.
base::Result<ui::Image> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  ui::Picture pic = ui::Picture::Sized(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* px = pic.At(x, y);
      px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
    }
  }
  return ui::NewImage(pic);
}

class HomePictureTest : public testing_support::ViewTest {
 protected:
  static void SetUpTestSuite() { ASSERT_THAT(win32::GdiplusStartup(), IsOk()); }
  static void TearDownTestSuite() { win32::GdiplusShutdown(); }

  // Lays the strip out at (x, y).
  void StripAt(double x, double y) {
    v.lay.Strip = {x, y, 994, 70};
    for (int i = 0; i < 4; ++i) v.lay.Tiles[i] = {x + 248.5 * i, y, 248.5, 70};
  }
};

TEST_F(HomePictureTest, PlayButtonStates) {
  base::Result<ui::Image> art = Solid(32, 8, 0x8A, 0x6A, 0x2E), grey = Solid(32, 8, 0x60, 0x66, 0x66);
  ASSERT_TRUE(art.has_value());
  ASSERT_TRUE(grey.has_value());
  struct Row {
    Phase phase;
    bool hovered, held, withArt;
  } rows[] = {
      {PhaseReady, false, false, true},     // ready
      {PhaseReady, true, false, true},      // hovered: lit plate
      {PhaseReady, true, true, true},       // held on it: 1 lower, darkened plate
      {PhaseUpdating, false, false, true},  // cancel: dark teal plate
      {PhaseChecking, true, false, true},   // disabled: grey art, hover ignored
      {PhaseReady, false, false, false},    // no art: studs and the gold button
  };
  auto paint = [&](ui::Painter& p) {
    p.FillRect({0, 0, 520, 600}, kHomeBackdrop);
    for (int i = 0; i < 6; ++i) {
      const Row& r = rows[i];
      SetPhase(r.phase);
      v.anims.clear();
      v.hover = v.pressed = 0;
      if (r.hovered) Hover(wid::kMain);
      if (r.held) v.pressed = wid::kMain;
      v.layers[6] = r.withArt ? art->Ref() : ui::ImageRef{};
      v.layers[7] = grey->Ref();
      v.playRect = {16, 8 + 100.0 * i, 485, 85};
      v.lay.PlayBar = {94, 18 + 100.0 * i, 332, 67};
      v.paintPlay(p);
    }
  };
  EXPECT_TRUE(PaintMatchesGolden(520, 600, 1, paint, VIEWS_TESTDATA "/play_states.png"));
}

TEST_F(HomePictureTest, NoticeBanners) {
  auto paint = [&](ui::Painter& p) {
    p.FillRect({0, 0, 850, 110}, kHomeBackdrop);
    v.lay.Notice = {10, 10, 830, 40};
    ControllerTestAccess::SetBanner(*ctl, {.Kind = BannerError, .Key = "err.network", .Action = ActionRetryCheck});
    v.paintNotice(p);
    v.lay.Notice = {10, 60, 830, 40};
    ControllerTestAccess::SetBanner(*ctl, {.Kind = BannerInfo, .Key = "stage.ready", .Action = ActionNone});
    v.paintNotice(p);
  };
  EXPECT_TRUE(PaintMatchesGolden(850, 110, 1, paint, VIEWS_TESTDATA "/notices.png"));
  EXPECT_TRUE(PaintMatchesGolden(850, 110, 1.5, paint, VIEWS_TESTDATA "/notices_x1_5.png"));
}

TEST_F(HomePictureTest, InfoStrip) {
  ControllerTestAccess::SetServerOnline(*ctl, 1);
  auto info = std::make_shared<LauncherInfo>();
  info->Server.Players = 128;
  info->Events = {{.Title = "Siege of the Northern Fort", .When = "Sat 18:00"}};
  ControllerTestAccess::SetInfo(*ctl, std::move(info));
  ControllerTestAccess::SetClientRoot(*ctl, "C:\\Games\\Quelmark");
  ControllerTestAccess::SetStatus(*ctl, {.Local = "1.4.0"});
  ControllerTestAccess::SetLogin(*ctl, "hero");
  SetPhase(PhaseReady);
  Hover(wid::kTileFirst + 1);
  auto paint = [&](ui::Painter& p) {
    p.FillRect({0, 0, 1002, 78}, kHomeBackdrop);
    StripAt(4, 4);
    v.paintStrip(p);
  };
  EXPECT_TRUE(PaintMatchesGolden(1002, 78, 1, paint, VIEWS_TESTDATA "/strip.png"));
}

TEST_F(HomePictureTest, HomeBarFilledAndSweeping) {
  auto paint = [&](ui::Painter& p) {
    p.FillRect({0, 0, 545, 120}, kHomeBackdrop);
    // An update at 40 %, its shine a third of the way.
    SetPhase(PhaseUpdating);
    ControllerTestAccess::SetProgress(*ctl, {.Phase = ProgressPhase::kDownload, .Done = 400 << 20, .Total = 1000 << 20});
    v.barShown = 0.4;
    v.shine = 0.33;
    v.lay.StatusLine = {10, 14, 525, 18};
    v.lay.ProgressBar = {106, 44, 332, 4};
    v.paintHomeStatus(p);
    // A check: the sweep in the middle, across the gap.
    SetPhase(PhaseChecking);
    ControllerTestAccess::SetStage(*ctl, "stage.check");
    v.shine = 0.5;
    v.lay.StatusLine = {10, 74, 525, 18};
    v.lay.ProgressBar = {106, 104, 332, 4};
    v.paintHomeStatus(p);
  };
  EXPECT_TRUE(PaintMatchesGolden(545, 120, 1, paint, VIEWS_TESTDATA "/home_bar.png"));
}

// Printed, not asserted: the goal is well under 1 ms a frame at scale 1, as the window
// paints the status region 30 times a second while the bar moves.
TEST_F(HomePictureTest, StatusRegionCostThroughTheCanvas) {
  SetPhase(PhaseUpdating);
  ControllerTestAccess::SetProgress(*ctl, {.Phase = ProgressPhase::kDownload, .Done = 300 << 20, .Total = 1200 << 20});
  v.barShown = 0.25;
  base::Result<ui::Backbuffer> buffer = ui::NewBackbuffer(1280, 720);
  ASSERT_TRUE(buffer.has_value());
  ui::Fonts fonts;
  ui::Canvas canvas(*buffer, 1, fonts);
  for (ui::Page page : {ui::Page::Home, ui::Page::Updates}) {
    v.page = page;
    auto frame = [&](int i) {
      v.shine = 0.01 * (i % 100);
      if (page == ui::Page::Home) {
        v.paintHomeStatus(canvas);
      } else {
        v.paintPageStatus(canvas);
      }
    };
    frame(0);  // the fonts are made on the first paint
    constexpr int kFrames = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= kFrames; ++i) frame(i);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kFrames;
    const char* name = page == ui::Page::Home ? "paintHomeStatus" : "paintPageStatus";
    std::printf("%s through the canvas at scale 1: %.0f us a frame\n", name, us);
    RecordProperty(name, static_cast<int>(us));
  }
}

}  // namespace
}  // namespace app
