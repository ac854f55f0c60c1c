// The real window in the test process, messages sent to it (under Xvfb, one at a time).
#include "launcher/app/window/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/ui/trim.h"
#include "launcher/app/window/log_setup.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "testing/controller/test_config.h"
#include "testing/controller/controller_fakes.h"
#include "testing/fake_clock.h"
#include "testing/log_capture.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing_support::FileExists;
using testing_support::HoldsValue;
using testing_support::IsOk;
using testing_support::ReadFileOrDie;
using testing_support::WriteFileOrDie;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { make(); }

  // A new window object and controller; tweak changes their options first.
  void make(const std::function<void(RunOptions&, Options&)>& tweak = nullptr) {
    w.reset();
    RunOptions o;
    o.Config = testing_support::TestConfig();
    o.Config.WindowClass = "VelmoraLauncherTestWnd";  // never found by a running launcher
    o.Version = std::string(kVersion);
    Options opts;
    opts.SettingsPath = settingsPath();
    opts.CacheDir = dir.path();
    opts.Tasks = tasks;
    if (tweak) tweak(o, opts);
    opts.Config = o.Config;
    opts.Version = o.Version;
    w = std::make_unique<window>(o, dir.path(), win32::ModuleHandle());
    w->ctl = NewController(*w, std::move(opts));
  }

  // A new window at the forced scale, created, shown and its first frame rendered.
  void showAt(double forced) {
    make([&](RunOptions& o, Options&) { o.ForceScale = forced; });
    ASSERT_THAT(w->create(), IsOk());
    win32::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
    w->render();
  }

  // Runs what is waiting in this thread's message queue.
  static void pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  std::string settingsPath() const { return dir.Join("launcher.json"); }
  LRESULT send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return win32::SendMessage(w->hwnd, msg, wp, lp); }

  // Runs the window's message loop for d, and returns how many frames and messages of each
  // kind came. The quit a window destroyed before posted does not end it.
  struct arrivals {
    int frames = 0, timers = 0, paints = 0;
  };
  arrivals pumpFor(std::chrono::milliseconds d) {
    arrivals got;
    const auto end = std::chrono::steady_clock::now() + d;
    while (w->pumpMessages(end, nullptr, [&](const MSG& msg) {
      if (msg.message == kMsgFrame) ++got.frames;
      if (msg.message == WM_TIMER) ++got.timers;
      if (msg.message == WM_PAINT) ++got.paints;
    }) == 0) {
    }
    return got;
  }
  // Pumps until pred holds, for at most limit.
  bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pumpFor(10ms);
    }
    return true;
  }

  testing_support::TempDir dir;
  std::shared_ptr<testing_support::ManualTasks> tasks = std::make_shared<testing_support::ManualTasks>();
  std::unique_ptr<window> w;
};

// A task's reply that arrives while the controller starts, before the window exists, still
// runs, and runs once the window is there.
TEST_F(WindowTest, APostBeforeTheWindowExistsRunsAfterCreate) {
  int ran = 0;
  w->Post([&] { ++ran; });
  pump();
  EXPECT_EQ(ran, 0);
  ASSERT_THAT(w->create(), IsOk());
  pump();
  EXPECT_EQ(ran, 1);
  w->Post([&] { ++ran; });
  pump();
  EXPECT_EQ(ran, 2);
}

TEST_F(WindowTest, RenderRequestsCoalesceAndHoverRepaintsInPart) {
  for (double forced : {1.0, 1.5}) {
    SCOPED_TRACE(forced);
    ASSERT_NO_FATAL_FAILURE(showAt(forced));
    pump();
    const int before = w->renderStats.renders;
    for (int i = 0; i < 10; ++i) w->requestRender();
    // Only the render messages run: a frame of the clock may come in between on a busy machine.
    int posted = 0;
    for (MSG msg; ::PeekMessageW(&msg, w->hwnd, kMsgRender, kMsgRender, PM_REMOVE);) {
      ++posted;
      ::DispatchMessageW(&msg);
    }
    EXPECT_EQ(posted, 1) << "ten requests, one message";
    EXPECT_EQ(w->renderStats.renders, before + 1) << "ten requests, one render";

    // A hover on the minimise box repaints only around it, in 8-pixel cells, on every frame
    // of its animation up to the one it arrives on.
    const ui::Rect min = w->views->lay.Min;
    send(WM_MOUSEMOVE, 0, MAKELPARAM(int(min.CX() * w->scale), int(min.CY() * w->scale)));
    ASSERT_EQ(w->views->hover, wid::kMin);
    const ui::PxRect pad = w->views->widgetRect(wid::kMin)->ToPx(w->scale).Outset(9);
    int partial = 0;
    // The animation runs on the clock's time: frames a few milliseconds apart, as the clock
    // gives them, until it arrives (a fast frame must not end the loop early).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w->views->anim(wid::kMin).Value < 1 && std::chrono::steady_clock::now() < until) {
      ::Sleep(8);
      w->onFrame();
      EXPECT_FALSE(w->renderStats.lastUIWhole);
      const ui::PxRect r = w->renderStats.lastUIRect;
      if (r.W <= 0) continue;
      ++partial;
      EXPECT_GE(r.X, pad.X);
      EXPECT_GE(r.Y, pad.Y);
      EXPECT_LE(r.X + r.W, pad.X + pad.W);
      EXPECT_LE(r.Y + r.H, pad.Y + pad.H);
    }
    EXPECT_EQ(w->views->hv(wid::kMin), 1);
    EXPECT_GE(partial, 1);
    EXPECT_GT(w->renderStats.lastUIRect.W, 0) << "the frame the hover arrives on is painted";

    // More than half the window repaints the layer whole.
    w->invalidateUIRect({0, 0, 1000, 700});
    w->render();
    EXPECT_TRUE(w->renderStats.lastUIWhole);
  }
}

// The first render paints the home page's cards and tiles with their hits; a hover on a
// card repaints only around it, and that paint keeps the other cards' hits.
TEST_F(WindowTest, TheHomePageRegistersItsCardsAndAPartialRepaintKeepsThem) {
  ASSERT_THAT(w->create(), IsOk());
  win32::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
  w->render();
  pump();
  const ui::MainLayout& lay = w->views->lay;
  const struct {
    ui::Rect r;
    int id;
  } cases[] = {{lay.CardNews, wid::kCardNews},
               {lay.CardShop, wid::kCardShop},
               {lay.CardGuide, wid::kCardGuide},
               {lay.Tiles[0], wid::kTileFirst},
               {lay.Tiles[3], wid::kTileFirst + 3}};
  for (const auto& c : cases) EXPECT_EQ(w->views->hitTest(c.r.CX(), c.r.CY()), c.id) << c.id;

  const ui::Rect news = lay.CardNews;
  send(WM_MOUSEMOVE, 0, MAKELPARAM(int(news.CX() * w->scale), int(news.CY() * w->scale)));
  for (int i = 0; i < 10 && w->views->hv(wid::kCardNews) < 1; ++i) w->onFrame();
  ASSERT_EQ(w->views->hover, wid::kCardNews);
  w->onFrame();
  EXPECT_FALSE(w->renderStats.lastUIWhole);
  for (const auto& c : cases) EXPECT_EQ(w->views->hitTest(c.r.CX(), c.r.CY()), c.id) << c.id << " after the hover";
}

// A hover's repaint of part of the layer leaves it byte for byte as a paint of the whole
// layer in the same state, at every step of the eased hover, at both sizes.
TEST_F(WindowTest, AHoverRepaintInPartEqualsAWholePaint) {
  for (double forced : {1.0, 1.5}) {
    SCOPED_TRACE(forced);
    ASSERT_NO_FATAL_FAILURE(showAt(forced));
    pump();
    auto layer = [&] {
      const std::span<const uint8_t> pix = w->rendering.uiBuf.Pixels();
      return std::vector<uint8_t>(pix.begin(), pix.end());
    };
    for (int id : {wid::kCardNews, wid::kCardShop, wid::kMin, wid::kTileFirst, wid::kNavFirst + 1}) {
      SCOPED_TRACE(id);
      for (double eased : {0.3, 0.7, 1.0, 0.0}) {
        SCOPED_TRACE(eased);
        w->views->anims[id] = ui::Anim{.Value = ui::Anim::ValueEasedTo(eased), .Target = 1};
        w->invalidateUIRect(*w->views->widgetRect(id));
        w->render();
        ASSERT_FALSE(w->renderStats.lastUIWhole);
        ASSERT_GT(w->renderStats.lastUIRect.W, 0);
        const std::vector<uint8_t> part = layer();
        w->rendering.pageLayers.clear();
        w->invalidateAll();
        w->render();
        ASSERT_TRUE(w->renderStats.lastUIWhole);
        EXPECT_TRUE(layer() == part) << "the part repainted differs from the whole paint";
      }
    }
  }
}

// Once the pages are warmed, a page switch takes the layer kept for the page when its pass
// makes the same calls, and that layer is byte for byte what painting the page gives (spans
// too); a page whose state changed since it was kept is painted anew.
TEST_F(WindowTest, APageSwitchTakesTheKeptLayerOnlyWhenThePaintWouldBeTheSame) {
  for (double forced : {1.0, 1.5}) {
    SCOPED_TRACE(forced);
    ASSERT_NO_FATAL_FAILURE(showAt(forced));
    w->warmPages();
    pump();
    auto layer = [&] {
      const std::span<const uint8_t> pix = w->rendering.uiBuf.Pixels();
      return std::vector<uint8_t>(pix.begin(), pix.end());
    };
    auto spansEqual = [&](const ui::Spans& a, const ui::Spans& b) {
      if (a.Rows.size() != b.Rows.size()) return false;
      for (size_t y = 0; y < a.Rows.size(); ++y)
        if (!std::ranges::equal(a.RowSpans(y), b.RowSpans(y))) return false;
      return true;
    };
    for (ui::Page page : {ui::Page::News, ui::Page::Updates, ui::Page::Home}) {
      SCOPED_TRACE(static_cast<int>(page));
      const int64_t hits = w->rendering.pageLayers.hits();
      w->userInput->setPage(page);
      w->render();
      ASSERT_TRUE(w->renderStats.lastUIWhole);
      EXPECT_EQ(w->rendering.pageLayers.hits(), hits + 1) << "the warmed layer is taken";
      const std::vector<uint8_t> taken = layer();
      const ui::Spans takenSpans = w->rendering.uiSpans;

      w->rendering.pageLayers.clear();
      w->invalidateAll();
      w->render();
      EXPECT_EQ(w->rendering.pageLayers.hits(), hits + 1) << "painted";
      EXPECT_TRUE(layer() == taken) << "the kept layer is the painted one";
      EXPECT_TRUE(spansEqual(w->rendering.uiSpans, takenSpans));
      w->warmPages();  // the other pages kept again
      pump();
    }

    // Entering the settings reloads the server field and the display modes, so the first
    // visit paints; once nothing changed, a second visit takes the layer the first kept.
    for (int visit = 0; visit < 2; ++visit) {
      const int64_t before = w->rendering.pageLayers.hits();
      w->userInput->setPage(ui::Page::Settings);
      w->render();
      if (visit == 1) {
        EXPECT_EQ(w->rendering.pageLayers.hits(), before + 1) << "the second visit";
      }
      w->userInput->setPage(ui::Page::Home);
      w->render();
    }

    // The news card half hovered: the home page's pass differs from the one kept.
    w->userInput->setPage(ui::Page::News);
    w->render();
    w->views->anims[wid::kCardNews] = ui::Anim{.Value = 0.5, .Target = 1};
    const int64_t hits = w->rendering.pageLayers.hits();
    w->userInput->setPage(ui::Page::Home);
    w->render();
    EXPECT_EQ(w->rendering.pageLayers.hits(), hits) << "painted anew";
  }
}

// Created without waiting for its art (as the launcher's start does, to add the tray icon
// and start the controller meanwhile), the window installs nothing until the art is asked
// for; its first frame still has the art, byte for byte the frame of a window created
// with it, at both sizes.
TEST_F(WindowTest, AFrameComposedBeforeTheArtIsInstalledHasTheArt) {
  for (double forced : {1.0, 1.5}) {
    SCOPED_TRACE(forced);
    auto firstFrame = [&](bool leavingArt) {
      make([&](RunOptions& o, Options&) { o.ForceScale = forced; });
      EXPECT_THAT(leavingArt ? w->createLeavingArt() : w->create(), IsOk());
      EXPECT_EQ(static_cast<bool>(w->views->layers[1]), !leavingArt) << "the overlay installed";
      win32::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
      w->render();
      EXPECT_TRUE(w->views->layers[1]);
      EXPECT_TRUE(w->views->layers[2]) << "the news card";
      const std::span<const uint8_t> pix = w->rendering.bb.Pixels();
      return std::vector<uint8_t>(pix.begin(), pix.end());
    };
    const std::vector<uint8_t> created = firstFrame(false);
    const std::vector<uint8_t> leaving = firstFrame(true);
    ASSERT_FALSE(created.empty());
    EXPECT_TRUE(leaving == created) << "the same first frame";
    w->finishArt();  // nothing left to install
    EXPECT_TRUE(w->views->layers[1]);
  }
}

// Created without its edit boxes (the launcher's start makes them after the first frame),
// the window gets them from addEdits as create makes them: hidden, in the scale's font, at
// the same places, the saved login in its box; a second call makes no others.
TEST_F(WindowTest, EditBoxesMadeAfterTheWindowAreTheOnesCreateMakes) {
  for (double forced : {1.0, 1.5}) {
    SCOPED_TRACE(forced);
    struct boxes {
      std::vector<RECT> places;
      std::vector<LOGFONTW> fonts;
      std::vector<bool> visible;
      std::string login;
    };
    auto made = [&](bool later) {
      make([&](RunOptions& o, Options&) { o.ForceScale = forced; });
      Settings set = w->ctl->S;
      set.Login = "hero";
      ControllerTestAccess::SetSettings(*w->ctl, std::move(set));
      EXPECT_THAT(later ? w->createLeavingArt() : w->create(), IsOk());
      if (later) {
        EXPECT_EQ(w->edits.editLogin, nullptr);
        EXPECT_EQ(w->edits.editServer, nullptr);
        w->finishArt();
        w->addEdits();
      }
      const HWND login = w->edits.editLogin;
      w->addEdits();
      EXPECT_EQ(w->edits.editLogin, login) << "made once";
      boxes out;
      for (HWND box : {w->edits.editLogin, w->edits.editPass, w->edits.editServer}) {
        EXPECT_NE(box, nullptr);
        if (!box) continue;
        out.places.push_back(win32::GetWindowRect(box));
        LOGFONTW lf{};
        ::GetObjectW(reinterpret_cast<HFONT>(win32::SendMessage(box, WM_GETFONT, 0, 0)), sizeof(lf), &lf);
        out.fonts.push_back(lf);
        out.visible.push_back(win32::IsWindowVisible(box));
      }
      out.login = win32::GetWindowText(w->edits.editLogin);
      return out;
    };
    const boxes created = made(false), later = made(true);
    ASSERT_EQ(later.places.size(), 3u);
    ASSERT_EQ(created.places.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(::EqualRect(&later.places[i], &created.places[i])) << "box " << i;
      EXPECT_EQ(later.fonts[i].lfHeight, created.fonts[i].lfHeight) << "box " << i;
      EXPECT_EQ(std::wstring(later.fonts[i].lfFaceName), std::wstring(created.fonts[i].lfFaceName));
      EXPECT_FALSE(later.visible[i]);
    }
    EXPECT_NE(created.fonts[0].lfHeight, 0);
    EXPECT_EQ(later.login, "hero");
    EXPECT_EQ(created.login, "hero");
  }
}

// The UI layer is painted as soon as the views' layers are in, before the background
// element is and before the window is shown: the frame shown then is the one a full
// repaint at that time gives.
TEST_F(WindowTest, TheUILayerPaintedBeforeShowingIsTheFullRepaints) {
  for (double forced : {1.0, 1.5}) {
    SCOPED_TRACE(forced);
    make([&](RunOptions& o, Options&) { o.ForceScale = forced; });
    ASSERT_THAT(w->createLeavingArt(), IsOk());
    w->finishArt();
    EXPECT_FALSE(w->rendering.uiFull) << "painted with the art, before showing";
    EXPECT_TRUE(w->rendering.needCompose) << "the frame itself still to come";
    win32::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
    w->render();
    EXPECT_FALSE(w->renderStats.lastUIWhole) << "not painted again";
    const std::span<const uint8_t> shown = w->rendering.bb.Pixels();
    const std::vector<uint8_t> first(shown.begin(), shown.end());
    ASSERT_FALSE(first.empty());
    w->invalidateAll();
    w->render();
    EXPECT_TRUE(w->renderStats.lastUIWhole);
    const std::span<const uint8_t> again = w->rendering.bb.Pixels();
    EXPECT_TRUE(std::vector<uint8_t>(again.begin(), again.end()) == first);
  }
}

// The emblem comes from the art task with its resampling for the home page's logo made
// there: byte for byte the one a bitmap made and resampled on the window's thread gives,
// at both sizes.
TEST_F(WindowTest, TheEmblemResampledOnTheArtTaskIsTheOneThisThreadMakes) {
  for (double forced : {1.0, 1.5}) {
    SCOPED_TRACE(forced);
    make([&](RunOptions& o, Options&) { o.ForceScale = forced; });
    ASSERT_THAT(w->createLeavingArt(), IsOk());
    w->finishArt();
    ASSERT_TRUE(w->rendering.art.emblem) << "the launcher's emblem";
    ASSERT_TRUE(w->views->emblem);
    const ui::PxRect px = emblemRect(w->views->lay.Logo, w->views->emblemW, w->views->embH).ToPx(w->scale);
    ASSERT_NE(px.W, w->views->emblemW) << "drawn resampled";
    base::Result<ui::Image> here = ui::NewImage(*w->rendering.art.emblem);
    ASSERT_THAT(here, IsOk());
    const std::span<const uint32_t> want = ui::ResampledOf(here->Ref(), px.W, px.H);
    const std::span<const uint32_t> got = ui::ResampledOf(w->views->emblem, px.W, px.H);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
  }
}

// A build that has no picture for a layer installs it empty: the play picture gone from
// the art, the button no longer draws the old one.
TEST_F(WindowTest, ARebuildWithoutThePlayPictureDropsTheOldOne) {
  ASSERT_THAT(w->create(), IsOk());
  ASSERT_TRUE(w->views->layers[6]) << "the built-in play picture";
  ASSERT_TRUE(w->views->layers[7]);
  w->rendering.art.slots[kSlotPlay].reset();
  w->buildBackgroundNow();
  EXPECT_FALSE(w->views->layers[6]);
  EXPECT_FALSE(w->views->layers[7]);
  EXPECT_EQ(w->rendering.imgs[6].W(), 0);
  EXPECT_TRUE(w->views->layers[1]) << "the overlay is still there";
}

// Two size changes before either build is back: the first build's reply, whenever it comes,
// is dropped, so the views never hold art of the older size.
TEST_F(WindowTest, OfTwoQuickSizeChangesOnlyTheNewerArtIsInstalled) {
  make([](RunOptions& o, Options&) { o.ForceScale = 1; });
  ASSERT_THAT(w->create(), IsOk());
  win32::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
  pump();
  const int first = w->views->layers[1].W;
  ASSERT_EQ(first, w->cw);
  const int older = first - 200, newer = first - 100;
  const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
  win32::SetWindowPos(w->hwnd, nullptr, 0, 0, older, 600, flags);
  win32::SetWindowPos(w->hwnd, nullptr, 0, 0, newer, 650, flags);
  ASSERT_EQ(w->cw, newer);

  // The overlay's width after every message, until the newer build is in and then as long
  // again, time enough for the older one's reply to come too.
  std::set<int> widths{first};
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> until;
  const auto limit = started + 20s;
  while (std::chrono::steady_clock::now() < (until ? *until : limit)) {
    MSG msg;
    if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::DispatchMessageW(&msg);
      widths.insert(w->views->layers[1].W);
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    if (!until && w->rendering.builds.pendW == 0) {
      const auto now = std::chrono::steady_clock::now();
      until = now + (now - started) * 2 + 300ms;
    }
  }
  ASSERT_TRUE(until) << "the newer build never arrived";
  EXPECT_EQ(widths, (std::set<int>{first, newer})) << "the older size was never installed";
  EXPECT_EQ(w->rendering.builds.bgW, newer);
  EXPECT_EQ(w->rendering.builds.bgH, 650);
}

TEST_F(WindowTest, EditBoxKeys) {
  ASSERT_THAT(w->create(), IsOk());
  win32::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
  win32::SetWindowText(w->edits.editLogin, "hero");
  // Ctrl+A: the key-down arrives while Ctrl is held.
  BYTE keys[256]{};
  ::GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  ::SetKeyboardState(keys);
  win32::SendMessage(w->edits.editLogin, WM_KEYDOWN, 'A', 0);
  keys[VK_CONTROL] = 0;
  ::SetKeyboardState(keys);
  DWORD from = 1, to = 0;
  win32::SendMessage(w->edits.editLogin, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 4u);

  auto postedAfter = [&](HWND box) {
    MSG msg;
    while (::PeekMessageW(&msg, w->hwnd, kMsgSubmit, kMsgApplyServer, PM_REMOVE)) {
    }
    win32::SendMessage(box, WM_KEYDOWN, VK_RETURN, 0);
    UINT got = 0;
    if (::PeekMessageW(&msg, w->hwnd, kMsgSubmit, kMsgApplyServer, PM_REMOVE)) got = msg.message;
    return got;
  };
  EXPECT_EQ(postedAfter(w->edits.editLogin), kMsgSubmit);
  EXPECT_EQ(postedAfter(w->edits.editServer), kMsgApplyServer);

  win32::SetWindowText(w->edits.editServer, "half typed");
  win32::SendMessage(w->edits.editServer, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(win32::GetWindowText(w->edits.editServer), w->ctl->S.UpdateURL) << "Esc restores the stored address";
}

// An empty box's placeholder is one line within the box: the built-in update server's
// address, wider than its box, is cut and ends in "…" (GDI's own cut ends in "..."), at
// either scale; the login's placeholder fits and stays whole.
TEST_F(WindowTest, PlaceholdersAreCutToTheirBoxWithAnEllipsis) {
  constexpr std::string_view kAddress = "http://127.0.0.1:8162/";
  make([&](RunOptions& o, Options&) { o.Config.UpdateURL = std::string(kAddress); });
  ASSERT_THAT(w->create(), IsOk());
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    w->scale = scale;
    w->applyScale();
    struct Case {
      HWND box;
      std::string text;
      bool cut;
    } cases[] = {
        {w->edits.editServer, std::string(kAddress), true},
        {w->edits.editLogin, w->ctl->T("login.placeholder"), false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      HDC dc = win32::GetDC(c.box);
      ASSERT_NE(dc, nullptr);
      HGDIOBJ old = win32::SelectObject(dc, w->edits.editFont);
      const int room = win32::GetClientRect(c.box).right - 1;
      const std::string line = w->placeholderLine(c.box, dc);
      const int full = win32::TextWidth(dc, c.text), shown = win32::TextWidth(dc, line);
      win32::SelectObject(dc, old);
      win32::ReleaseDC(c.box, dc);
      ASSERT_EQ(full > room, c.cut) << full << " px in a box of " << room;
      if (c.cut) {
        ASSERT_THAT(line, testing::EndsWith(ui::kEllipsis));
        const std::string kept = line.substr(0, line.size() - ui::kEllipsis.size());
        EXPECT_TRUE(c.text.starts_with(kept)) << line;
        EXPECT_THAT(kept, testing::StartsWith("http://127.0.0.1:"));
        EXPECT_LE(shown, room) << line;
      } else {
        EXPECT_EQ(line, c.text);
      }
    }
  }
}

// A paste into a box meets the typing filter: the login loses the pasted spaces, the
// password keeps them.
TEST_F(WindowTest, APasteIntoABoxGoesThroughTheTypingFilter) {
  ASSERT_THAT(w->create(), IsOk());
  auto copy = [&](std::wstring_view text) {
    ASSERT_TRUE(::OpenClipboard(w->hwnd));
    ::EmptyClipboard();
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(block, nullptr);
    auto* units = static_cast<wchar_t*>(::GlobalLock(block));
    std::copy(text.begin(), text.end(), units);
    units[text.size()] = 0;
    ::GlobalUnlock(block);
    ASSERT_NE(::SetClipboardData(CF_UNICODETEXT, block), nullptr);
    ::CloseClipboard();
  };
  copy(L"paste d login\r\nsecond line");
  win32::SetWindowText(w->edits.editLogin, "");
  win32::SendMessage(w->edits.editLogin, WM_PASTE, 0, 0);
  EXPECT_EQ(win32::GetWindowText(w->edits.editLogin), "pastedlogin");
  copy(L"pass word");
  win32::SetWindowText(w->edits.editPass, "");
  win32::SendMessage(w->edits.editPass, WM_PASTE, 0, 0);
  EXPECT_EQ(win32::GetWindowText(w->edits.editPass), "pass word");
}

// The frames show the focus glow of the box that has the focus, as the boxes' focus
// messages report it.
TEST_F(WindowTest, TheFramesShowTheFocusOfTheBoxThatHasIt) {
  ASSERT_THAT(w->create(), IsOk());
  win32::ShowWindow(w->hwnd, SW_SHOW);
  w->userInput->setPage(ui::Page::Settings);
  w->render();
  ASSERT_TRUE(::IsWindowVisible(w->edits.editServer));
  ::SetFocus(w->edits.editServer);
  w->render();
  EXPECT_TRUE(w->views->focusServer);
  EXPECT_FALSE(w->views->focusLogin);
  ::SetFocus(w->hwnd);
  w->render();
  EXPECT_FALSE(w->views->focusServer);
}

// Progress repaints every place that shows it: the client tile and the updates entry, and
// on the updates page its state panel, not only the status line. The background holds
// still, so only a repaint can change these pixels.
TEST_F(WindowTest, ProgressRepaintsTheClientTileAndTheUpdatesPanel) {
  WriteFileOrDie(settingsPath(), R"({"bgAnimation": false})");
  make();
  ASSERT_THAT(w->create(), IsOk());
  win32::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
  ControllerTestAccess::SetClientRoot(*w->ctl, dir.Join("game"));
  ControllerTestAccess::SetPhase(*w->ctl, PhaseUpdating);
  auto progressAt = [&](int64_t done) {
    ControllerTestAccess::SetProgress(*w->ctl, Progress{.Phase = ProgressPhase::kDownload, .Done = done, .Total = 100});
  };
  auto pixelsIn = [&](const ui::Rect& r) {
    const ui::PxRect px = r.ToPx(w->scale);
    std::span<const uint8_t> all = w->rendering.bb.Pixels();
    std::vector<uint8_t> out;
    for (int y = px.Y; y < px.Y + px.H; ++y) {
      const size_t row = (static_cast<size_t>(y) * w->rendering.bb.W() + px.X) * 4;
      out.insert(out.end(), all.begin() + row, all.begin() + row + static_cast<size_t>(px.W) * 4);
    }
    return out;
  };
  for (ui::Page page : {ui::Page::Home, ui::Page::Updates}) {
    SCOPED_TRACE(static_cast<int>(page));
    w->userInput->setPage(page);
    progressAt(2);
    w->Changed();
    w->flushRender();
    const ui::Rect& panel = page == ui::Page::Updates ? w->views->lay.Updates.Info : w->views->lay.Tiles[2];
    const std::vector<uint8_t> before = pixelsIn(panel);
    progressAt(67);
    w->ProgressChanged();
    w->flushRender();
    EXPECT_NE(pixelsIn(panel), before) << "the panel still shows 2 %";
  }
}

// PrintWindow of the window gives its frame (the self-test's captures depend on it), with
// the shown edit boxes at their places.
TEST_F(WindowTest, PrintWindowGivesTheCurrentFrame) {
  WriteFileOrDie(settingsPath(), R"({"bgAnimation": false, "login": "seafarer"})");
  make();
  ASSERT_THAT(w->create(), IsOk());
  win32::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
  ControllerTestAccess::SetPhase(*w->ctl, PhaseReady);
  w->userInput->doMain();  // the dialog, with the login in its box
  ASSERT_TRUE(win32::IsWindowVisible(w->edits.editLogin));
  for (int i = 0; i < 30 && w->views->modalAnim.Value < 1; ++i) {
    ::Sleep(10);
    w->onFrame();
  }
  w->flushRender();
  base::Result<std::shared_ptr<win32::DIB>> dib = win32::NewDIB(w->cw, w->ch);
  ASSERT_THAT(dib, IsOk());
  ASSERT_TRUE(win32::PrintWindow(w->hwnd, (*dib)->DC, 2));
  ::GdiFlush();
  std::span<const uint8_t> got = (*dib)->Pixels(), frame = w->rendering.bb.Pixels();
  ASSERT_EQ(got.size(), frame.size());

  // Outside the boxes every pixel is the frame's; inside the login box its text differs.
  auto clientRect = [&](HWND h) {
    RECT r = win32::GetWindowRect(h);
    ::MapWindowPoints(nullptr, w->hwnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  const RECT login = clientRect(w->edits.editLogin), pass = clientRect(w->edits.editPass);
  auto inBox = [&](const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
  size_t outsideDiffer = 0, loginDiffer = 0;
  for (int y = 0; y < w->ch; ++y) {
    for (int x = 0; x < w->cw; ++x) {
      const size_t i = (static_cast<size_t>(y) * w->cw + x) * 4;
      const bool same = std::equal(got.begin() + i, got.begin() + i + 3, frame.begin() + i);
      if (inBox(login, x, y)) {
        if (!same) ++loginDiffer;
      } else if (!inBox(pass, x, y) && !same) {
        ++outsideDiffer;
      }
    }
  }
  EXPECT_EQ(outsideDiffer, 0u);
  EXPECT_GT(loginDiffer, 0u) << "the login box printed nothing over the frame";
}

// The cursor over the window is the launcher's (arrow or hand); over an edit box, which
// asks its parent first, the box's own text cursor.
TEST_F(WindowTest, TheCursorOverAnEditBoxIsTheBoxs) {
  ASSERT_THAT(w->create(), IsOk());
  win32::ShowWindow(w->hwnd, SW_SHOWNOACTIVATE);
  send(WM_SETCURSOR, reinterpret_cast<WPARAM>(w->edits.editLogin), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_IBEAM));
  EXPECT_EQ(send(WM_SETCURSOR, reinterpret_cast<WPARAM>(w->hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));
}

// In the self-test a failure in an edit box's procedure is logged as the window's are, and
// the message returns 0.
TEST_F(WindowTest, AFailureInTheEditProcedureDuringTheSelfTestIsLogged) {
  make([&](RunOptions& o, Options&) { o.ShotDir = dir.Join("shots"); });
  ASSERT_THAT(w->create(), IsOk());
  testing_support::LogCapture log;
  // A box the procedure does not know makes its lookup fail.
  const WNDPROC prev = w->edits.editPrev.at(w->edits.editLogin);
  w->edits.editPrev.erase(w->edits.editLogin);
  EXPECT_EQ(win32::SendMessage(w->edits.editLogin, WM_USER + 100, 0, 0), 0);
  w->edits.editPrev[w->edits.editLogin] = prev;
  EXPECT_THAT(log.Matching("PANIC in editProc msg 0x464: "), testing::SizeIs(1));
}

TEST_F(WindowTest, EndSessionSavesTheSettingsOnlyWhenTheSessionEnds) {
  ASSERT_THAT(w->create(), IsOk());
  EXPECT_EQ(send(WM_ENDSESSION, 0), 0);  // the end was cancelled
  EXPECT_FALSE(FileExists(settingsPath()));
  EXPECT_EQ(send(WM_ENDSESSION, 1), 0);
  EXPECT_TRUE(FileExists(settingsPath()));
}

TEST_F(WindowTest, MessageResults) {
  ASSERT_THAT(w->create(), IsOk());
  NCCALCSIZE_PARAMS sizes{};
  struct Case {
    const char* name;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT want;
  } cases[] = {
      {"unknown command", WM_COMMAND, 0x4321, 0, 0},
      {"accelerator command", WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0, 0},
      {"nothing is erased", WM_ERASEBKGND, 0, 0, 1},
      {"no frame", WM_NCCALCSIZE, 1, reinterpret_cast<LPARAM>(&sizes), 0},
      {"drain with an empty queue", kMsgDrain, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(c.msg, c.wp, c.lp), c.want);
  }
  EXPECT_TRUE(win32::IsWindow(w->hwnd));
}

// A close with nothing running saves and destroys the window; replies that come later are
// dropped with what they hold.
TEST_F(WindowTest, CloseDestroysTheWindowAndLaterPostsAreDropped) {
  ASSERT_THAT(w->create(), IsOk());
  HWND hwnd = w->hwnd;
  EXPECT_EQ(send(WM_CLOSE), 0);
  EXPECT_FALSE(win32::IsWindow(hwnd));
  EXPECT_TRUE(w->destroyed);
  EXPECT_TRUE(FileExists(settingsPath()));

  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> heldRef = held;
  bool ran = false;
  w->Post([held = std::move(held), &ran] { ran = true; });
  EXPECT_TRUE(heldRef.expired());
  pump();
  EXPECT_FALSE(ran);
}

// A close while a check runs hides the window at once; the window goes when the cancelled
// check reports back, or when the quit time-out (timer 2) fires first.
TEST_F(WindowTest, ACloseDuringACheckHidesThenEndsWithTheReportOrTheTimeOut) {
  for (bool reportsBack : {true, false}) {
    SCOPED_TRACE(reportsBack ? "the check reports back" : "it never does");
    auto updater = std::make_shared<testing_support::ScriptedUpdater>();
    updater->Then(testing_support::MakePlan("1.0", 0, 24));
    const std::string game = dir.Join("game");
    WriteFileOrDie(dir.Join("game/bin32/quelmark.exe"), "exe");
    WriteFileOrDie(dir.Join("game/game_pak"), "pak");
    make([&](RunOptions&, Options& o) {
      o.Updater = updater;
      o.ExeDir = game;
    });
    ASSERT_THAT(w->create(), IsOk());
    HWND hwnd = w->hwnd;
    win32::ShowWindow(hwnd, SW_SHOW);
    w->ctl->Start();
    ASSERT_EQ(tasks->Waiting(), 3u) << "the check, the status probe and the feed load wait to run";

    EXPECT_EQ(send(WM_CLOSE), 0);
    EXPECT_TRUE(win32::IsWindow(hwnd));
    EXPECT_FALSE(win32::IsWindowVisible(hwnd));
    if (reportsBack) {
      EXPECT_TRUE(pumpUntil(
          [&] {
            tasks->RunAll();
            return !win32::IsWindow(hwnd);
          },
          15s));  // the status probe of the start may wait for a refused connection
    } else {
      EXPECT_EQ(send(WM_TIMER, kTimerQuit), 0);
      EXPECT_FALSE(win32::IsWindow(hwnd));
      tasks->RunAll();  // the late report finds no window
      pumpFor(50ms);
    }
    EXPECT_TRUE(w->destroyed);
  }
}

// With nothing moving and the background still, the clock stops after one frame and the
// window gets no frame, timer or paint message at all; a repaint request starts it again.
// With the background animation on, the clock keeps running while the window shows.
TEST_F(WindowTest, TheFrameClockStopsWhenNothingMovesAndIdleIsIdle) {
  for (bool bgAnimation : {false, true}) {
    SCOPED_TRACE(bgAnimation ? "background animation on" : "off");
    WriteFileOrDie(settingsPath(), bgAnimation ? R"({"bgAnimation": true})" : R"({"bgAnimation": false})");
    make();
    ASSERT_EQ(w->ctl->S.BgAnimation, bgAnimation);
    ASSERT_THAT(w->create(), IsOk());
    win32::ShowWindow(w->hwnd, SW_SHOW);
    w->ensureTimer();
    EXPECT_TRUE(w->clockRunning());
    if (bgAnimation) {
      arrivals got = pumpFor(400ms);
      EXPECT_TRUE(w->clockRunning());
      EXPECT_GE(got.frames, 3) << "30 frames a second while the background drifts";
      EXPECT_LE(got.frames, 20);
      EXPECT_THAT(w->statsLine(true), HasSubstr("; drift worker: ")) << "the worker's figures reach the line";
      EXPECT_THAT(w->statsLine(false), testing::Not(HasSubstr("drift worker"))) << "and start again with the period";
      continue;
    }
    ASSERT_TRUE(pumpUntil([&] { return !w->clockRunning(); }, 2s));
    pumpFor(100ms);  // the first paint
    arrivals idle = pumpFor(1s);
    EXPECT_EQ(idle.frames, 0);
    EXPECT_EQ(idle.timers, 0);
    EXPECT_EQ(idle.paints, 0);

    w->Changed();
    EXPECT_TRUE(w->clockRunning());
    EXPECT_TRUE(pumpUntil([&] { return !w->clockRunning(); }, 2s));
  }
}

// The message loop runs the frames itself, at the clock's rate, with no message posted for
// them: a queue that never empties does not hold them back, a stalled thread gets one frame
// and not the ones it missed, and while a modal loop of the system's dispatches instead, a
// timer brings them until that loop ends.
TEST_F(WindowTest, TheMessageLoopRunsTheFramesOnTime) {
  WriteFileOrDie(settingsPath(), R"({"bgAnimation": true})");
  make();
  ASSERT_THAT(w->create(), IsOk());
  win32::ShowWindow(w->hwnd, SW_SHOW);
  w->render();
  w->ensureTimer();
  auto framesIn = [&](std::chrono::milliseconds d) { return pumpFor(d).frames; };

  arrivals steady = pumpFor(500ms);
  EXPECT_GE(steady.frames, 8) << "30 a second, less what a busy machine drops";
  EXPECT_LE(steady.frames, 16);
  MSG stray;
  EXPECT_FALSE(::PeekMessageW(&stray, w->hwnd, kMsgFrame, kMsgFrame, PM_REMOVE)) << "no frame is posted";

  // Every closure run posts the next one: the queue is never empty.
  std::atomic<bool> flooding{true};
  std::function<void()> again = [&] {
    if (flooding) w->Post(again);
  };
  w->Post(again);
  const int flooded = framesIn(300ms);
  flooding = false;
  EXPECT_GE(flooded, 5) << "a due frame goes before the rest of the queue";

  (void)framesIn(50ms);
  ::Sleep(300);  // nine periods without the loop
  // One frame, or two when that one took longer than a period; catching up would be nine.
  const int afterStall = framesIn(20ms);
  EXPECT_GE(afterStall, 1);
  EXPECT_LE(afterStall, 2) << "the missed ticks are dropped, not caught up";

  // A modal loop of the system's: it only takes and dispatches messages.
  auto modalPump = [&](std::chrono::milliseconds d) {
    int timers = 0;
    const int before = w->renderStats.renders;
    for (const auto end = std::chrono::steady_clock::now() + d; std::chrono::steady_clock::now() < end;) {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        timers += msg.message == WM_TIMER && msg.wParam == kTimerFrame;
        ::DispatchMessageW(&msg);
      }
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return std::pair{timers, w->renderStats.renders - before};
  };
  const struct {
    const char* name;
    UINT enter, exit;
  } loops[] = {{"a drag", WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}, {"the system menu", WM_ENTERMENULOOP, WM_EXITMENULOOP}};
  for (const auto& loop : loops) {
    SCOPED_TRACE(loop.name);
    send(loop.enter);
    const auto [timers, renders] = modalPump(400ms);
    EXPECT_GE(timers, 6) << "the frames' timer runs while the system's loop does";
    EXPECT_GE(renders, 6) << "and brings the frames";
    send(loop.exit);
    EXPECT_EQ(modalPump(200ms).first, 0) << "the loop is over: the timer stopped";
  }
  EXPECT_TRUE(w->clockRunning());
  w->whileModal([&] { EXPECT_GE(modalPump(200ms).second, 3) << "a menu's or a dialog's loop gets them too"; });
  EXPECT_EQ(modalPump(100ms).first, 0);
}

// Paints the window has finished, counted by a procedure wrapped around its own.
std::atomic<int> g_paints{0};
WNDPROC g_paintedPrev = nullptr;
LRESULT CALLBACK countPaints(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const LRESULT r = win32::CallWindowProc(g_paintedPrev, h, msg, wp, lp);
  if (msg == WM_PAINT) ++g_paints;
  return r;
}

// A drifting frame starts the next background only once the frame itself is on the screen,
// so that the job's start does not compete with the present.
TEST_F(WindowTest, ADriftingFrameStartsTheNextBackgroundAfterItsPresent) {
  WriteFileOrDie(settingsPath(), R"({"bgAnimation": true})");
  make();
  ASSERT_THAT(w->create(), IsOk());
  win32::ShowWindow(w->hwnd, SW_SHOW);
  w->render();
  pump();
  w->stopClock();
  g_paintedPrev = win32::SetWindowProc(w->hwnd, &countPaints);
  std::atomic<int> paintsAtBand{-1};
  // On every way out, a failed ASSERT included: the job in flight (its copy of the hook reads
  // this test's locals) has ended, the hook is gone and the window's procedure is its own.
  struct atExit {
    std::function<void()> fn;
    ~atExit() { fn(); }
  } restore{[&] {
    (void)pumpUntil([&] { return !w->rendering.pipe->busy(); }, 2s);
    w->rendering.pipe->setBandHookForTesting(nullptr);
    win32::SetWindowProc(w->hwnd, g_paintedPrev);
  }};
  w->rendering.pipe->setBandHookForTesting([&](int, int) {
    int unseen = -1;
    paintsAtBand.compare_exchange_strong(unseen, g_paints.load());
  });
  int started = 0;
  for (int i = 0; i < 30 && started < 3; ++i) {
    ::Sleep(40);
    pump();  // the last job's result is adopted
    ASSERT_TRUE(pumpUntil([&] { return !w->rendering.pipe->busy(); }, 2s));
    paintsAtBand = -1;
    const int before = g_paints;
    w->onFrame();
    w->stopClock();
    if (!w->rendering.pipe->busy()) continue;
    ++started;
    ASSERT_GT(g_paints, before) << "the frame was presented";
    ASSERT_TRUE(pumpUntil([&] { return paintsAtBand >= 0; }, 2s));
    EXPECT_GT(paintsAtBand, before) << "the job's first band started before the frame's paint";
  }
  EXPECT_EQ(started, 3) << "the drift started its jobs";
  ASSERT_TRUE(pumpUntil([&] { return !w->rendering.pipe->busy(); }, 2s));
}

TEST_F(WindowTest, ADpiChangeMovesToTheSuggestedCornerAtTheNewScale) {
  struct Case {
    const char* name;
    double forceScale;
    double wantScale;
    int wantW, wantH;
  } cases[] = {
      {"the layout fits 144 DPI to the 1920 x 1080 screen", 0, 1.44, 1843, 1037},
      {"a forced scale stays", 0.75, 0.75, 960, 540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make([&](RunOptions& o, Options&) { o.ForceScale = c.forceScale; });
    ASSERT_THAT(w->create(), IsOk());
    RECT suggested{0, 0, 1920, 1080};
    EXPECT_EQ(send(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
    EXPECT_EQ(w->dpi, 144u);
    EXPECT_DOUBLE_EQ(w->scale, c.wantScale);
    RECT r = win32::GetWindowRect(w->hwnd);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, c.wantW);
    EXPECT_EQ(r.bottom - r.top, c.wantH);
  }
}

TEST_F(WindowTest, RescalingKeepsNoOldFont) {
  ASSERT_THAT(w->create(), IsOk());
  const DWORD before = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  for (int i = 0; i < 20; ++i) {
    HFONT old = w->edits.editFont;
    w->scale = 1 + i * 0.25;
    w->applyScale();
    ASSERT_NE(w->edits.editFont, nullptr);
    EXPECT_EQ(::GetObjectType(old), 0u) << "round " << i << ": the previous font still exists";
  }
  EXPECT_EQ(::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS), before);
}

// In the self-test a failure in a message handler is logged and the message returns 0; the
// window goes on.
TEST_F(WindowTest, AFailureInAHandlerDuringTheSelfTestIsLoggedAndTheWindowGoesOn) {
  make([&](RunOptions& o, Options&) { o.ShotDir = dir.Join("shots"); });
  ASSERT_THAT(w->create(), IsOk());
  std::mutex mu;
  std::string logged;
  base::Log().SetSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    logged += line;
  });
  w->Post([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(send(kMsgDrain), 0);
  base::Log().SetSink(nullptr);
  EXPECT_THAT(logged, HasSubstr("PANIC in wndProc msg 0x8001: boom\n  "));
  EXPECT_TRUE(win32::IsWindow(w->hwnd));
}

// Outside the self-test the process ends, and "crash.log" holds the report with the return
// addresses as module+offset. (The death test's child runs this test again; the folder comes
// to it in the environment.)
TEST_F(WindowTest, AFailureInAHandlerEndsTheProcessWithAReportInTheCrashLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kDirVar = "WINDOW_TEST_CRASH_DIR";
  std::string logs;
  if (const char* inherited = std::getenv(kDirVar)) {
    logs = inherited;
  } else {
    logs = dir.Join("logs");
    ::SetEnvironmentVariableW(L"WINDOW_TEST_CRASH_DIR", base::Utf8ToWide(logs).c_str());
    _putenv_s(kDirVar, logs.c_str());
  }
  ASSERT_THAT(w->create(), IsOk());
  EXPECT_EXIT(
      {
        setupLog(logs);
        w->Post([] { throw std::runtime_error("boom"); });
        send(kMsgDrain);
      },
      testing::ExitedWithCode(3), "");
  _putenv_s(kDirVar, "");
  ::SetEnvironmentVariableW(L"WINDOW_TEST_CRASH_DIR", nullptr);
  std::string report = ReadFileOrDie(base::filepath::Join(logs, "crash.log"));
  EXPECT_THAT(report, HasSubstr("start (pid "));
  EXPECT_THAT(report, HasSubstr("PANIC in wndProc msg 0x8001: boom\n  window_display_test.exe+0x"));
}

// ---- Tray -------------------------------------------------------------------------------

// The window with its tray icon, shown; skipped where the shell has no notification area.
class TrayTest : public WindowTest {
 protected:
  void SetUp() override {
    make([](RunOptions& o, Options&) { o.Config.RunValue = "QuelmarkLauncherTrayTest"; });
    ASSERT_THAT(w->create(), IsOk());
    w->addTray();
    if (!w->trayArea.trayOK) GTEST_SKIP() << "no notification area";
    win32::ShowWindow(w->hwnd, SW_SHOW);
    pump();
  }
  void TearDown() override {
    if (w && w->hwnd && win32::IsWindow(w->hwnd)) win32::DestroyWindow(w->hwnd);
    base::IgnoreError(win32::DeleteRegUserValue(kRunKey, "QuelmarkLauncherTrayTest"));
  }
  static constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
};

TEST_F(TrayTest, TheTipFollowsTheStateAndTheIconComesBackAfterTheShellRestarts) {
  EXPECT_EQ(w->trayArea.trayTip, w->ctl->TrayTip());
  const std::string before = w->trayArea.trayTip;
  ControllerTestAccess::SetPhase(*w->ctl, PhaseNoClient);
  w->Changed();
  EXPECT_NE(w->trayArea.trayTip, before);
  EXPECT_EQ(w->trayArea.trayTip, w->ctl->TrayTip());

  testing_support::LogCapture log;
  w->trayArea.tray.Delete();  // a restarted shell has lost every icon
  send(win32::RegisterWindowMessage("TaskbarCreated"));
  EXPECT_THAT(log.Matching("tray icon: Shell_NotifyIcon(NIM_ADD) ok=true"), testing::SizeIs(1));
  EXPECT_THAT(log.Lines().back(), HasSubstr(base::Quote(w->ctl->TrayTip())));
}

// With close-to-tray a close hides the window and the launcher goes on; the hint shows on
// the first hide only, and the flag survives a restart.
TEST_F(TrayTest, ACloseHidesToTheTrayAndTheHintShowsOnce) {
  ASSERT_TRUE(w->ctl->S.TrayOnClose);
  ASSERT_FALSE(w->ctl->S.TrayHintShown);
  EXPECT_EQ(send(WM_CLOSE), 0);
  EXPECT_TRUE(win32::IsWindow(w->hwnd));
  EXPECT_FALSE(win32::IsWindowVisible(w->hwnd));
  EXPECT_TRUE(w->trayArea.hiddenInTray);
  EXPECT_TRUE(w->ctl->Background());
  EXPECT_TRUE(w->ctl->S.TrayHintShown);

  w->trayCommand(TrayOpen);
  pump();
  EXPECT_TRUE(win32::IsWindowVisible(w->hwnd));
  EXPECT_FALSE(w->trayArea.hiddenInTray);
  EXPECT_FALSE(w->ctl->Background());

  make();
  EXPECT_TRUE(w->ctl->S.TrayHintShown) << "saved";
}

// The icon's menu: a helper thread plays the player, waits for the menu to open and picks
// its first entry ("Open") with the keyboard; the command runs and the window comes back.
TEST_F(TrayTest, AMenuAnsweredByThePlayerRunsItsCommand) {
  w->hideToTray();
  ASSERT_FALSE(win32::IsWindowVisible(w->hwnd));
  std::atomic<bool> answered = false;
  std::thread player([&] {
    for (int i = 0; i < 500 && !answered; ++i) {
      if (HWND menu = ::FindWindowW(L"#32768", nullptr); menu && ::IsWindowVisible(menu)) {
        ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        answered = true;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  send(kMsgTray, MAKEWPARAM(40, 40), MAKELPARAM(WM_CONTEXTMENU, 0));  // returns once the menu closes
  answered = true;
  player.join();
  pump();
  EXPECT_TRUE(win32::IsWindowVisible(w->hwnd));
  EXPECT_FALSE(w->trayArea.hiddenInTray);
}

// The menu's Play shows the window and runs its main action: in the ready phase the
// sign-in dialog opens with its boxes.
TEST_F(TrayTest, PlayFromTheTrayOpensTheSignInDialog) {
  ControllerTestAccess::SetPhase(*w->ctl, PhaseReady);
  w->hideToTray();
  w->trayCommand(TrayPlay);
  pump();
  EXPECT_TRUE(win32::IsWindowVisible(w->hwnd));
  EXPECT_TRUE(w->views->modalOpen);
  EXPECT_TRUE(win32::IsWindowVisible(w->edits.editLogin));
  EXPECT_TRUE(win32::IsWindowVisible(w->edits.editPass));
}

// A typed password does not wait in a hidden window: hiding to the tray closes the dialog
// and empties its box.
TEST_F(TrayTest, HidingToTheTrayClosesTheDialogAndEmptiesThePassword) {
  ControllerTestAccess::SetPhase(*w->ctl, PhaseReady);
  w->userInput->doMain();
  ASSERT_TRUE(w->views->modalOpen);
  win32::SetWindowText(w->edits.editLogin, "seafarer");
  win32::SetWindowText(w->edits.editPass, "hunter2");
  EXPECT_EQ(send(WM_CLOSE), 0);
  ASSERT_TRUE(w->trayArea.hiddenInTray);
  EXPECT_FALSE(w->views->modalOpen);
  EXPECT_EQ(win32::GetWindowText(w->edits.editPass), "");
  EXPECT_FALSE(win32::IsWindowVisible(w->edits.editPass));
  w->trayCommand(TrayOpen);
  pump();
  EXPECT_FALSE(w->views->modalOpen) << "back from the tray the dialog stays closed";
}

// Any program may broadcast "TaskbarCreated" while the icon still exists: the icon and
// close-to-tray stay, and the icon is still removed at the end.
TEST_F(TrayTest, ATaskbarBroadcastWithTheIconPresentKeepsCloseToTray) {
  testing_support::LogCapture log;
  send(win32::RegisterWindowMessage("TaskbarCreated"));
  EXPECT_TRUE(w->trayArea.trayOK);
  EXPECT_THAT(log.Matching("tray icon: already present, kept"), testing::SizeIs(1));
  EXPECT_EQ(send(WM_CLOSE), 0);
  EXPECT_TRUE(win32::IsWindow(w->hwnd)) << "the close ended the launcher";
  EXPECT_TRUE(w->trayArea.hiddenInTray);

  win32::DestroyWindow(w->hwnd);
  EXPECT_FALSE(w->trayArea.tray.SetTip("gone")) << "the icon outlived the window";
}

// A crash sender whose reports never finish within the test.
class hangingCrashSender final : public CrashSender {
 public:
  void Send(const CrashReport&) override {}
  bool WaitIdle(base::Duration) override {
    waited = true;
    return false;
  }
  bool waited = false;
};

// The exit does not wait for crash reports on the window's thread: the window goes at once,
// and the wait comes after it.
TEST_F(TrayTest, AnExitWithACrashReportInFlightEndsTheWindowFirst) {
  auto sender = std::make_shared<hangingCrashSender>();
  w->crashSender = sender;
  HWND hwnd = w->hwnd;
  w->exitNow("test exit");
  EXPECT_FALSE(sender->waited);
  pump();
  EXPECT_FALSE(win32::IsWindow(hwnd));
  EXPECT_FALSE(sender->waited);
  testing_support::LogCapture log;
  w->waitForCrashReports();
  EXPECT_TRUE(sender->waited);
  EXPECT_THAT(log.Lines(), testing::Contains("exit: crash reports still in flight"));
}

TEST_F(TrayTest, NoticesShowOnlyInTheTrayAndNotTwiceInTenMinutes) {
  testing_support::FakeClock clock;
  w->SetNoticeClockForTesting(clock);
  testing_support::LogCapture log;
  w->Notify("Quelmark", "update failed");  // the window is shown: dropped, not remembered
  w->hideToTray();
  w->Notify("Quelmark", "update failed");
  clock.Advance(std::chrono::seconds(599));
  w->Notify("Quelmark", "update failed");
  w->Notify("Quelmark", "");
  clock.Advance(std::chrono::seconds(1));
  w->Notify("Quelmark", "update failed");
  EXPECT_THAT(log.Matching("tray notification"),
              testing::ElementsAre("tray notification \"update failed\" (ok=true)",
                                   "tray notification \"update failed\" (ok=true)"));
}

TEST_F(TrayTest, ExitDuringAnUpdateAsksAndNoKeepsTheLauncher) {
  std::vector<std::string> asked;
  bool answer = false;
  w->SetAskForTesting([&](std::string_view title, std::string_view text) {
    asked.emplace_back(text);
    return answer;
  });
  ControllerTestAccess::SetPhase(*w->ctl, PhaseUpdating);
  w->trayCommand(TrayExit);
  pump();
  EXPECT_THAT(asked, testing::ElementsAre(T(w->ctl->Lang, "tray.exit_confirm")));
  EXPECT_TRUE(win32::IsWindow(w->hwnd));
  EXPECT_FALSE(w->reallyExit);

  // During a check it goes without asking, and a real exit never hides to the tray.
  ControllerTestAccess::SetPhase(*w->ctl, PhaseReady);
  testing_support::LogCapture log;
  HWND hwnd = w->hwnd;
  w->trayCommand(TrayExit);
  pump();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_THAT(log.Matching("WM_CLOSE received"), testing::ElementsAre("WM_CLOSE received: tray menu: exit"));
  EXPECT_FALSE(win32::IsWindow(hwnd));
}

TEST_F(TrayTest, AutostartWritesAndDeletesTheRunValueAndTheStartRepairsIt) {
  const std::string mine = "\"" + launcherExe() + "\" -tray";
  w->setAutostart(true);
  EXPECT_THAT(win32::RegUserString(kRunKey, "QuelmarkLauncherTrayTest"), HoldsValue(testing::Optional(mine)));
  EXPECT_TRUE(w->ctl->S.Autostart);
  w->setAutostart(false);
  EXPECT_THAT(win32::RegUserString(kRunKey, "QuelmarkLauncherTrayTest"), HoldsValue(std::nullopt));
  EXPECT_FALSE(w->ctl->S.Autostart);

  ASSERT_THAT(win32::SetRegUserString(kRunKey, "QuelmarkLauncherTrayTest", "\"D:\\Old\\launcher.exe\" -tray"), IsOk());
  w->syncAutostart();
  EXPECT_THAT(win32::RegUserString(kRunKey, "QuelmarkLauncherTrayTest"), HoldsValue(testing::Optional(mine)));
  EXPECT_TRUE(w->ctl->S.Autostart);
  std::string upper = mine;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_THAT(win32::SetRegUserString(kRunKey, "QuelmarkLauncherTrayTest", upper), IsOk());
  w->syncAutostart();
  EXPECT_THAT(win32::RegUserString(kRunKey, "QuelmarkLauncherTrayTest"), HoldsValue(testing::Optional(upper)));
}

// The Run value through a seam that refuses every write.
class refusingRunEntry final : public runEntry {
 public:
  std::optional<std::string> Read() override { return std::nullopt; }
  base::Error Write(std::string_view) override { return base::NewError("RegSetValueEx: access denied"); }
  base::Error Delete() override { return {}; }
};

TEST_F(TrayTest, AFailedAutostartWriteLeavesTheSettingOff) {
  w->SetRunEntryForTesting(std::make_unique<refusingRunEntry>());
  testing_support::LogCapture log;
  w->setAutostart(true);
  EXPECT_FALSE(w->ctl->S.Autostart);
  EXPECT_THAT(log.Lines(), testing::Contains("autostart: RegSetValueEx: access denied"));
}

}  // namespace
}  // namespace app
