// The whole window as paintUI draws it through the GDI+ canvas: pictures of the main states
// against references (the developers' visual review too), a partial repaint against a full
// one, and the time a pass takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "launcher/app/core/feed.h"
#include "launcher/app/ui/canvas.h"
#include "launcher/app/ui/fonts.h"
#include "launcher/app/ui/surface.h"
#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "launcher/app/win32/gdiplus.h"
#include "testing/controller/controller_fakes.h"
#include "testing/matchers.h"
#include "testing/views/paint_golden_win.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::IsOk;
using testing_support::PaintMatchesGolden;

constexpr ui::Color kWindowBackdrop{0xFF0B1A20};  // stands in for the animated background

class WindowPicturesTest : public testing_support::ViewTest {
 protected:
  static void SetUpTestSuite() { ASSERT_THAT(win32::GdiplusStartup(), IsOk()); }
  static void TearDownTestSuite() { win32::GdiplusShutdown(); }

  void SetUp() override {
    testing_support::SetReadyHome(*ctl);
  }

  // The whole window over the flat backdrop.
  std::function<void(ui::Painter&)> Window() {
    return [this](ui::Painter& painter) {
      painter.FillRect({0, 0, 1280, 720}, kWindowBackdrop);
      v.paintRect = {};
      v.paintUI(painter, true);
    };
  }
};

TEST_F(WindowPicturesTest, HomeReady) {
  EXPECT_TRUE(PaintMatchesGolden(1280, 720, 1, Window(), VIEWS_TESTDATA "/window_home.png"));
}

TEST_F(WindowPicturesTest, HomeReadyAtScale15) {
  EXPECT_TRUE(PaintMatchesGolden(1280, 720, 1.5, Window(), VIEWS_TESTDATA "/window_home_x1.5.png"));
}

TEST_F(WindowPicturesTest, HomeReadyInUkrainian) {
  ctl->SetLang(Lang::uk);
  EXPECT_TRUE(PaintMatchesGolden(1280, 720, 1, Window(), VIEWS_TESTDATA "/window_home_uk.png"));
}

TEST_F(WindowPicturesTest, HomeUpdatingAt40PercentWithAnErrorBanner) {
  SetPhase(PhaseUpdating);
  ControllerTestAccess::SetStage(*ctl, "stage.updating");
  ControllerTestAccess::SetProgress(*ctl, Progress{.Phase = ProgressPhase::kDownload, .Done = 40 << 20, .Total = 100 << 20});
  ControllerTestAccess::SetBanner(*ctl, Banner{.Kind = BannerError, .Key = "err.network"});
  v.barShown = 0.4;
  EXPECT_TRUE(PaintMatchesGolden(1280, 720, 1, Window(), VIEWS_TESTDATA "/window_home_updating.png"));
}

TEST_F(WindowPicturesTest, NewsPage) {
  v.page = ui::Page::News;
  EXPECT_TRUE(PaintMatchesGolden(1280, 720, 1, Window(), VIEWS_TESTDATA "/window_news.png"));
}

TEST_F(WindowPicturesTest, SettingsWithTheResolutionListOpen) {
  v.page = ui::Page::Settings;
  SetDisplay(Monitor1080(), "window");
  v.openDrop(kResDrop);
  ASSERT_EQ(v.dropOpen, kResDrop);
  EXPECT_TRUE(PaintMatchesGolden(1280, 720, 1, Window(), VIEWS_TESTDATA "/window_settings_res.png"));
}

TEST_F(WindowPicturesTest, SignInDialogWithALoginError) {
  ASSERT_FALSE(ctl->Play("", "secret"));
  v.modalErr = ctl->Banner;
  v.modalOpen = true;
  v.modalAnim.Value = 1;
  v.focusPass = true;
  EXPECT_TRUE(PaintMatchesGolden(1280, 720, 1, Window(), VIEWS_TESTDATA "/window_signin_error.png"));
}

// The UI layer as the window keeps it: transparent, painted whole or under a clip.
struct Layer {
  ui::Backbuffer buffer;
  ui::Fonts fonts;

  static std::unique_ptr<Layer> Make() {
    auto layer = std::make_unique<Layer>();
    base::Result<ui::Backbuffer> b = ui::NewBackbuffer(1280, 720);
    if (!b) return nullptr;
    layer->buffer = std::move(*b);
    return layer;
  }
  // Clears the pixels of r and paints the pass under the clip of r, as a repaint does;
  // none for a full repaint.
  void Paint(view& v, std::optional<ui::PxRect> r) {
    std::span<uint8_t> px = buffer.Pixels();
    const ui::PxRect c = r.value_or(ui::PxRect{0, 0, 1280, 720});
    for (int y = c.Y; y < c.Y + c.H; ++y) std::fill_n(px.begin() + (y * 1280 + c.X) * 4, c.W * 4, 0);
    ui::Canvas canvas(buffer, 1, fonts);
    canvas.SetBaseClip(c.X, c.Y, c.W, c.H);
    v.paintRect = r ? ui::Rect{double(c.X), double(c.Y), double(c.W), double(c.H)} : ui::Rect{};
    v.paintUI(canvas, true);
    buffer.Flush();
  }
};

TEST_F(WindowPicturesTest, PartialRepaintMatchesAFullOne) {
  std::unique_ptr<Layer> partial = Layer::Make(), full = Layer::Make();
  ASSERT_TRUE(partial && full);
  partial->Paint(v, std::nullopt);
  // The mouse moves onto the shop entry: only its rectangle repaints.
  const int id = wid::kNavFirst + 5;
  Hover(id);
  std::optional<ui::Rect> dirty = v.widgetRect(id);
  ASSERT_TRUE(dirty.has_value());
  partial->Paint(v, dirty->ToPx(1));
  full->Paint(v, std::nullopt);
  const std::span<const uint8_t> a = partial->buffer.Pixels(), b = full->buffer.Pixels();
  int worst = 0, differing = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    worst = std::max(worst, d);
    differing += d > 2;
  }
  EXPECT_LE(worst, 8);
  EXPECT_LE(differing, 40) << "bytes that differ by more than 2";
}

// A hover changes the layer only inside its widget's repaint rectangle: a full pass with the
// widget lit, at every step of its easing, differs from one without only there (the window
// repaints nothing else), and the window's repaint of that rectangle over the unlit layer
// gives the lit pass's pixels; at both window scales and on the page each widget is on.
TEST_F(WindowPicturesTest, AHoverChangesTheLayerOnlyInsideItsWidgetRect) {
  struct widget {
    const char* name;
    int id;
    ui::Page page;
  };
  const widget widgets[] = {
      {"close", wid::kClose, ui::Page::Home},           {"minimise", wid::kMin, ui::Page::Home},
      {"gear", wid::kGear, ui::Page::Home},             {"gear on its page", wid::kGear, ui::Page::Settings},
      {"news entry", wid::kNavFirst + 1, ui::Page::Home}, {"home entry, inner page", wid::kNavFirst, ui::Page::News},
      {"last entry", wid::kNavFirst + ui::kPageCount - 1, ui::Page::Home},
      {"news entry, inner page", wid::kNavFirst + 1, ui::Page::Settings},
      {"server tile", wid::kTileFirst, ui::Page::Home}, {"account tile", wid::kTileFirst + 3, ui::Page::Home},
      {"news card", wid::kCardNews, ui::Page::Home},
  };
  for (double scale : {1.0, 1.5}) {
    const int w = int(1280 * scale), h = int(720 * scale);
    base::Result<ui::Backbuffer> still = ui::NewBackbuffer(w, h), lit = ui::NewBackbuffer(w, h),
                                 part = ui::NewBackbuffer(w, h);
    ASSERT_THAT(still, IsOk());
    ASSERT_THAT(lit, IsOk());
    ASSERT_THAT(part, IsOk());
    ui::Fonts fonts;
    // The whole pass, or as the window repaints r: its pixels cleared, the pass under its clip.
    auto paint = [&](ui::Backbuffer& b, std::optional<ui::PxRect> r) {
      const ui::PxRect c = r.value_or(ui::PxRect{0, 0, w, h});
      for (int y = c.Y; y < c.Y + c.H; ++y)
        std::fill_n(b.Pixels().begin() + (size_t(y) * w + c.X) * 4, size_t(c.W) * 4, uint8_t{0});
      ui::Canvas canvas(b, scale, fonts);
      canvas.SetBaseClip(c.X, c.Y, c.W, c.H);
      v.paintRect = r ? ui::Rect{c.X / scale, c.Y / scale, c.W / scale, c.H / scale} : ui::Rect{};
      v.paintUI(canvas, true);
      v.paintRect = {};
      b.Flush();
    };
    for (const widget& at : widgets) {
      v.page = at.page;
      v.hover = wid::kNone;
      v.anims.clear();
      paint(*still, std::nullopt);
      const std::optional<ui::Rect> dirty = v.widgetRect(at.id);
      ASSERT_TRUE(dirty.has_value()) << at.name;
      const ui::PxRect r = dirty->ToPx(scale);
      for (double eased : {0.25, 1.0}) {
        SCOPED_TRACE(testing::Message() << at.name << " at scale " << scale << ", hover " << eased);
        Hover(at.id, eased);
        paint(*lit, std::nullopt);
        const std::span<const uint8_t> a = still->Pixels(), b = lit->Pixels();
        int changed = 0, outside = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * w + x) * 4;
            if (std::equal(a.begin() + i, a.begin() + i + 4, b.begin() + i)) continue;
            ++changed;
            outside += x < r.X || x >= r.X + r.W || y < r.Y || y >= r.Y + r.H;
          }
        EXPECT_GT(changed, 0) << "the hover shows";
        EXPECT_EQ(outside, 0) << "pixels changed outside the repaint rectangle";
        // The window's repaint: the rect grown by a pixel, within the window.
        const ui::PxRect repaint = r.Outset(1).Intersect(ui::PxRect{0, 0, w, h});
        std::copy(a.begin(), a.end(), part->Pixels().begin());
        paint(*part, repaint);
        EXPECT_TRUE(std::ranges::equal(part->Pixels(), b)) << "the repaint differs from the lit pass";
      }
    }
  }
}

// Under an opaque picture a card fills only the band out to its edge: the pixels are those of
// the whole fill with the picture over it, at every scale and fraction of a pixel.
TEST_F(WindowPicturesTest, CardUnderAnOpaquePictureFillsOnlyItsEdge) {
  for (double scale : {1.0, 1.25, 1.5, 2.0}) {
    for (double at : {10.0, 10.3, 10.5, 10.8}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << ", at " << at);
      const ui::Rect r{at, at + 0.4, 120, 70}, in = r.Inset(1);
      const ui::PxRect px = in.ToPx(scale);
      ui::Picture art = ui::Picture::Sized(px.W, px.H);
      for (int y = 0; y < px.H; ++y)
        for (int x = 0; x < px.W; ++x) {
          uint8_t* p = art.At(x, y);
          p[0] = uint8_t(x * 3), p[1] = uint8_t(y * 5), p[2] = 200, p[3] = 255;
        }
      base::Result<ui::Image> image = ui::NewImage(std::move(art));
      ASSERT_THAT(image, IsOk());
      ASSERT_TRUE(image->Ref().Opaque);
      const ui::Color fill{0xFF04101A}, tint{0x0EC8F0EB};
      std::vector<uint8_t> got[2];
      for (int way = 0; way < 2; ++way) {
        base::Result<ui::Backbuffer> b = ui::NewBackbuffer(int(300 * scale), int(200 * scale));
        ASSERT_THAT(b, IsOk());
        {
          ui::Fonts fonts;
          ui::Canvas k(*b, scale, fonts);
          k.SetBaseClip(0, 0, b->W(), b->H());
          k.FillRect({0, 0, 300, 200}, ui::Color{0x6010202A});  // something under the card
          if (way == 0) {
            pictureCard(k, r, image->Ref(), fill, tint);
          } else {
            k.FillRound(r, 4, fill);
            k.ClipRound(in, 3);
            k.DrawImage(image->Ref(), in);
            k.FillRect(in, tint);
            k.ResetClip();
          }
        }
        b->Flush();
        got[way].assign(b->Pixels().begin(), b->Pixels().end());
      }
      EXPECT_TRUE(got[0] == got[1]);
    }
  }
}

// Printed figures, not asserted: the full pass and a one-widget repaint through GDI+. Goals
// at scale 1: under 10 ms and 2 ms, inside the 33 ms frame of the 30 Hz clock.
TEST_F(WindowPicturesTest, PassTimesThroughTheCanvas) {
  std::unique_ptr<Layer> layer = Layer::Make();
  ASSERT_TRUE(layer);
  layer->Paint(v, std::nullopt);  // fonts made once, as in the window
  const int id = wid::kNavFirst + 5;
  const ui::PxRect dirty = v.widgetRect(id)->ToPx(1);
  auto time = [&](std::optional<ui::PxRect> r, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
      v.anim(id).Value = (i % 2) ? 1 : 0;
      layer->Paint(v, r);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
  };
  const double fullMs = time(std::nullopt, 20), partialMs = time(dirty, 100);
  std::printf("paintUI through the canvas at scale 1: full %.2f ms, one navigation entry %.3f ms\n", fullMs,
              partialMs);
}

}  // namespace
}  // namespace app
